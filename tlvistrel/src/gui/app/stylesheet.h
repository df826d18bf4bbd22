// The desktop's one look: a Qt style sheet over Qt's Fusion style.
//
// stylesheet_load takes "<prefix>_qtstyle.qss" from the data folder, else from
// the resource folder, else the product record's built-in sheet, and applies
// it to the whole application (replacing any earlier one); under the data
// folder's sheet the icon-only buttons keep the built-in pictures, which
// that sheet's own rules for them override. A file that
// exists but cannot be read, or is larger than STYLESHEET_MAX_BYTES, gets a
// Warning naming it and the next place is tried; a sheet that Qt cannot
// parse gets a Warning naming where it came from (Qt styles what it can
// read). Called once before any window exists, and again by the display's
// Debug window to try an edited file.
//
// Qt opens the images a sheet names itself, blocking, and lays out whatever
// sizes it is given, so every sheet is checked before Qt sees it: a
// declaration naming a url() that is not a readable regular file of at most
// STYLESHEET_MAX_IMAGE_BYTES is left out (its rule's other declarations
// stay), and so is a declaration with a length beyond its bound (max-width
// and the like excepted), each with a Warning naming the sheet and its line.
// The bounds are where a window under a "*" rule stops painting in seconds
// and a few hundred MiB: sizes allow a 4K screen's window; padding, margins,
// borders, outlines and spacing add up at every level of nested widgets, and
// icon sizes and fonts at every button and label of a layout, so theirs are
// smaller.
#pragma once

#include <cstdint>

constexpr uint64_t STYLESHEET_MAX_BYTES = 256 * 1024;
constexpr uint64_t STYLESHEET_MAX_IMAGE_BYTES = 16 * 1024 * 1024;
constexpr double STYLESHEET_MAX_LENGTH_PX = 4096;  // widths, heights, sizes, positions, radii
constexpr double STYLESHEET_MAX_SPACING_PX = 128;  // padding, margin, border, outline, spacing
constexpr double STYLESHEET_MAX_ICON_PX = 1024;    // icon sizes
constexpr double STYLESHEET_MAX_FONT_PX = 256;

void stylesheet_load();
