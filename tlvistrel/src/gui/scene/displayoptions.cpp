#include "gui/scene/displayoptions.h"

void displayoptions_init(displayoptions_t& obj) {
  obj.displayFlip = false;
  obj.showGrid = false;
  obj.showHistogram = true;
  obj.showHighlights = false;
  obj.enableBackground = false;
  obj.showQuickLoupe = true;
  obj.showLiveviewQuickLoupe = true;
  obj.showLiveviewIndicator = true;
  obj.showFilmstripPanel = true;
  obj.showToolPanels = true;
  obj.applyPhotoRotation = true;
  obj.applyCameraRotation = false;
  obj.mouseWheelFocus = true;
  obj.pulse = 0.0f;
  obj.liveviewOpacity = 1.0f;
  obj.liveviewBrightness = 1.0f;
  obj.reviewTime = 4;
  obj.fontSize = 16;
  obj.gridRows = 10;
  obj.gridColumns = 10;
  obj.photoSpacing = 8;
  obj.quickLoupeSize = 20;
  obj.cardPreviewMode = tl::GRIDTRANSFERMODE_None;
  tl::rgba_init(obj.backgroundColour);
  tl::rgba_init(obj.gridColour);
  tl::filename_init(obj.backgroundFile);
  obj.refs = displayrefs_t{nullptr, nullptr, nullptr, nullptr, nullptr};
}

void displayoptions_term(displayoptions_t& obj) {
  tl::rgba_term(obj.backgroundColour);
  tl::rgba_term(obj.gridColour);
  tl::filename_term(obj.backgroundFile);
}
