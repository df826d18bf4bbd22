// What the table models and their menus share: the clock of a camera or
// computer elsewhere, the strict reading of a whole number typed into a
// cell, and the icon set's icons.
#pragma once

#include <QIcon>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <string>

#include "resources.h"
#include "tl/core/string.h"

// Replaces `out` with this computer's local date and time moved by
// `offset_ms` as "dd.mm.yyyy hh:mm:ss"; gives that instant in milliseconds
// since the epoch (the cell's sort key).
int64_t modelformat_clock(int64_t offset_ms, tl::string_t& out);

// A whole decimal number from 0 to `maximum`, surrounding blanks allowed;
// false for anything else (signs, fractions, exponents, overflow).
bool modelformat_parse_whole(const QString& text, uint32_t maximum, uint32_t& out);

// The icon set's icon of an entry (a copy sharing its data), empty while the
// set is not loaded.
QIcon modelformat_icon(resourceentry_t entry);
// The same as a cell's decoration: none when the icon set has no such icon.
QVariant modelformat_icon_value(resourceentry_t entry);

// The text alignment of the models' left-aligned columns.
constexpr int ALIGN_LEFT_VCENTER = Qt::AlignLeft | Qt::AlignVCenter;

// The last text of a column whose cells repeat (a session's name, a camera's,
// the same aperture on every photo): a repeat gives the same shared QString
// instead of a new one, so reading a whole table builds few strings.
class ModelTextCache {
 public:
  QString text(const tl::string_t& s);

 private:
  std::string m_bytes;
  QString m_text;
};
