/*
 * Ties each display setting that stands for an option to that option's field and to a control
 * name, in one table per value type. The tables are handed out as ranges, and
 * displayoptions_init() walks the same tables to load defaults, so a row added to one reaches both
 * uses. An object must go through displayoptions_init() before use and displayoptions_term() at
 * the end, because its colours and file name are set up and released by calls of their own.
 */
#include "gui/scene/displayoptions.h"

#include "options.h"

namespace {

// Each row holds a name and two member pointers, so one loop can serve every setting of the type.
// Both pointers must name the same setting: the compiler checks their types but not that they
// match.
const displaybinding_t<bool> k_display_checks[] = {
    {"buttonGrid", &options_t::showGrid, &displayoptions_t::showGrid},
    {"buttonHistogram", &options_t::showHistogram, &displayoptions_t::showHistogram},
    {"buttonHighlights", &options_t::showHighlights, &displayoptions_t::showHighlights},
    {"check_showFilmstripPanel", &options_t::showFilmstripPanel, &displayoptions_t::showFilmstripPanel},
    {"check_showToolPanels", &options_t::showToolPanels, &displayoptions_t::showToolPanels},
    {"check_showQuickLoupe", &options_t::showQuickLoupe, &displayoptions_t::showQuickLoupe},
    {"check_showLiveviewQuickLoupe", &options_t::showLiveviewQuickLoupe, &displayoptions_t::showLiveviewQuickLoupe},
    {"check_showLiveviewIndicator", &options_t::showLiveviewIndicator, &displayoptions_t::showLiveviewIndicator},
    {"check_applyPhotoRotation", &options_t::applyPhotoRotation, &displayoptions_t::applyPhotoRotation},
    {"check_applyCameraRotation", &options_t::applyCameraRotation, &displayoptions_t::applyCameraRotation},
    {"check_mouseWheelFocus", &options_t::mouseWheelFocus, &displayoptions_t::mouseWheelFocus},
};
const displaybinding_t<int32_t> k_ints[] = {
    {"spin_reviewTime", &options_t::reviewTime, &displayoptions_t::reviewTime},
    {"spin_gridRows", &options_t::gridRows, &displayoptions_t::gridRows},
    {"spin_gridColumns", &options_t::gridColumns, &displayoptions_t::gridColumns},
    {"slider_photoSpacing", &options_t::photoSpacing, &displayoptions_t::photoSpacing},
    {"slider_quickLoupeSize", &options_t::quickLoupeSize, &displayoptions_t::quickLoupeSize},
};
const displaybinding_t<tl::rgba_t> k_display_colours[] = {
    {"button_backgroundColour", &options_t::backgroundColour, &displayoptions_t::backgroundColour},
    {"button_gridColour", &options_t::gridColour, &displayoptions_t::gridColour},
};

// The array's length is deduced, so rows can be added without updating a count. The result points
// into the array and copies nothing, so the array must have static lifetime, as the tables above
// do.
template <typename T, size_t N>
displaybindings_t<T> table(const displaybinding_t<T> (&rows)[N]) {
  return displaybindings_t<T>{rows, rows + N};
}

}  // namespace

displaybindings_t<bool> displayoptions_checks() { return table(k_display_checks); }
displaybindings_t<int32_t> displayoptions_ints() { return table(k_ints); }
displaybindings_t<tl::rgba_t> displayoptions_colours() { return table(k_display_colours); }

void displayoptions_init(displayoptions_t& obj) {
  // The display's own settings; those that stand for an option start at its default.
  obj.displayFlip = false;
  obj.enableBackground = false;
  obj.pulse = 0.0f;
  obj.liveviewOpacity = 1.0f;
  obj.liveviewBrightness = 1.0f;
  // The member pointer b.display picks the field of obj to write; b.option picks the default to
  // read.
  for (const displaybinding_t<bool>& b : k_display_checks) obj.*b.display = options_default(b.option);
  for (const displaybinding_t<int32_t>& b : k_ints) obj.*b.display = options_default(b.option);
  for (const displaybinding_t<tl::rgba_t>& b : k_display_colours) {
    // Each colour is initialised before it is set, and displayoptions_term() releases it.
    tl::rgba_init(obj.*b.display);
    tl::rgba_set(obj.*b.display, options_default(b.option));
  }
  // These two have no row in the tables, so the loops above do not reach them and they are set by
  // name.
  obj.fontSize = options_default(&options_t::fontSize);
  obj.cardPreviewMode = tl::gridtransfermode_t(options_default(&options_t::cardPreviewMode));
  tl::filename_init(obj.backgroundFile);
  // Starts with every reference null; displayoptions_term() does not touch them.
  obj.refs = displayrefs_t{nullptr, nullptr, nullptr, nullptr, nullptr};
}

// Names the colours one by one, while displayoptions_init() loops over the table: a new colour row
// needs a matching line here.
void displayoptions_term(displayoptions_t& obj) {
  tl::rgba_term(obj.backgroundColour);
  tl::rgba_term(obj.gridColour);
  tl::filename_term(obj.backgroundFile);
}
