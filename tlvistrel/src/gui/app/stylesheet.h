// The desktop's one look: a Qt style sheet over Qt's Fusion style.
//
// stylesheet_load takes "<prefix>_qtstyle.qss" from the data folder, else from
// the resource folder, else the product record's built-in sheet, and applies
// it to the whole application (replacing any earlier one). A file that
// exists but cannot be read, or is larger than STYLESHEET_MAX_BYTES, gets a
// Warning naming it and the next place is tried; a sheet that Qt cannot
// parse gets a Warning naming where it came from (Qt styles what it can
// read). Called once before any window exists, and again by the display's
// Debug window to try an edited file.
//
// Qt opens the images a sheet names itself, blocking, and lays out whatever
// sizes it is given, so every sheet is checked before Qt sees it: a rule
// naming a url() that is not a readable regular file of at most
// STYLESHEET_MAX_IMAGE_BYTES is left out, and so is a declaration with a
// length beyond its bound (max-width and the like excepted), each with a
// Warning naming the sheet and its line. Padding, margins, borders, outlines
// and spacing add up at every level of nested widgets, so their bound is the
// smallest; a "*" rule at the bounds still gives a window that paints.
#pragma once

#include <cstdint>

constexpr uint64_t STYLESHEET_MAX_BYTES = 256 * 1024;
constexpr uint64_t STYLESHEET_MAX_IMAGE_BYTES = 16 * 1024 * 1024;
constexpr double STYLESHEET_MAX_LENGTH_PX = 1024;  // widths, heights, sizes, positions
constexpr double STYLESHEET_MAX_SPACING_PX = 128;  // padding, margin, border, outline, spacing
constexpr double STYLESHEET_MAX_FONT_PX = 256;

void stylesheet_load();
