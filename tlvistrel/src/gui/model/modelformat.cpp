/*
 * Formats and reads cell values for the table models: clock texts, typed whole numbers and icons,
 * plus a one-entry cache of converted text.
 */
#include "gui/model/modelformat.h"

#include <QByteArray>

#include "appcontext.h"
#include "platformhelpers.h"
#include "tl/core/string.h"
#include "tl/core/time.h"

int64_t modelformat_clock(int64_t offset_ms, tl::string_t& out) {
  tl::datetime_t now;
  tl::datetime_init(now);
  tl::datetime_set_now(now);
  tl::datetime_add(now, offset_ms, tl::TIMEUNIT_Milliseconds);
  tl::string_setf(out, "%02u.%02u.%04u %02u:%02u:%02u", unsigned(now.day), unsigned(now.month), unsigned(now.year),
                  unsigned(now.hour), unsigned(now.minute), unsigned(now.second));
  // Read after the offset was added, so the sort key is the same instant as the text just written.
  const int64_t ms = tl::datetime_get(now, tl::TIMEUNIT_Milliseconds);
  tl::datetime_term(now);
  return ms;
}

bool modelformat_parse_whole(const QString& text, uint32_t maximum, uint32_t& out) {
  const QByteArray digits = text.trimmed().toUtf8();
  uint64_t value = 0;
  // Parsed in 64 bits and held against the maximum first, so the narrowing below loses nothing; on
  // failure out keeps its old value.
  if (!tl::decimal_to_uint64(digits.constData(), size_t(digits.size()), value) || value > maximum) return false;
  out = uint32_t(value);
  return true;
}

QIcon modelformat_icon(resourceentry_t entry) {
  appcontext_scope ctx;
  const QIcon* icon = appcontext_resources(ctx)->entries[entry].icon;
  return icon ? *icon : QIcon();
}

QVariant modelformat_icon_value(resourceentry_t entry) {
  const QIcon icon = modelformat_icon(entry);
  return icon.isNull() ? QVariant() : QVariant(icon);
}

QString ModelTextCache::text(const tl::string_t& s) {
  const char* bytes = tl::string_cstr(s);
  const size_t n = tl::string_length(s);
  // Lengths first, then bytes; on a match no string is converted. A fresh cache already matches an
  // empty text and gives a null QString.
  if (m_bytes.size() == n) {
    // A byte loop: these texts are a few bytes long, shorter than a call.
    const char* kept = m_bytes.data();
    size_t i = 0;
    while (i < n && kept[i] == bytes[i]) ++i;
    if (i == n) return m_text;
  }
  m_bytes.assign(bytes, n);
  m_text = to_QString(s);
  return m_text;
}
