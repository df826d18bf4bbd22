// Cell texts the table models share: the clock of a camera or computer
// elsewhere, and the strict reading of a whole number typed into a cell.
#pragma once

#include <QString>
#include <cstdint>

#include "tl/core/string.h"

// Replaces `out` with this computer's local date and time moved by
// `offset_ms` as "dd.mm.yyyy hh:mm:ss"; gives that instant in milliseconds
// since the epoch (the cell's sort key).
int64_t modelformat_clock(int64_t offset_ms, tl::string_t& out);

// A whole decimal number from 0 to `maximum`, surrounding blanks allowed;
// false for anything else (signs, fractions, exponents, overflow).
bool modelformat_parse_whole(const QString& text, uint32_t maximum, uint32_t& out);
