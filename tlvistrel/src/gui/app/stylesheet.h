// The desktop's one look: a Qt style sheet over Qt's Fusion style.
//
// stylesheet_load takes "<prefix>_qtstyle.qss" from the data folder, else from
// the resource folder, else the product record's built-in sheet, and applies
// it to the whole application (replacing any earlier one). A file that
// exists but cannot be read gets a Warning naming it and the next place is
// tried; a sheet that Qt cannot parse gets a Warning naming where it came
// from (Qt styles what it can read). Called once before any window exists,
// and again by the display's Debug window to try an edited file.
#pragma once

void stylesheet_load();
