// The view settings of one GPU display: what the scene draws by.
//
// Its owner (the display widget) initialises the record, edits it from its
// toolbar and options panel and hands it by pointer to its GPU window, which
// binds it to the scene; the scene reads it every frame as a constant
// reference, and only the window writes `pulse` before each frame (and hands
// the device a frame record of it, gpuframe_t). A plain record of the GUI
// thread that the scene includes without any widget header.
#pragma once

#include <cstdint>

#include "tl/core/path.h"
#include "tl/grid/gridenums.h"
#include "tl/image/rgba.h"

class QWindow;
class CameraMenu;
class PhotoMenu;
class FilteredCameraModel;
class FilteredPhotoModel;
struct options_t;

// The display's own objects the scene reaches through the options: its
// window (pixel ratio, where a menu opens), its context menus and its rows.
// Not owned; set once by the display widget. The GPU device must not read
// them: it draws by its frame record (gpuframe_t) alone.
struct displayrefs_t {
  QWindow* window;
  CameraMenu* cameraMenu;
  PhotoMenu* photoMenu;
  FilteredCameraModel* cameraModel;
  FilteredPhotoModel* photoModel;
};

struct displayoptions_t {
  bool displayFlip;
  bool showGrid;
  bool showHistogram;
  bool showHighlights;
  bool enableBackground;
  bool showQuickLoupe;
  bool showLiveviewQuickLoupe;
  bool showLiveviewIndicator;
  bool showFilmstripPanel;
  bool showToolPanels;
  bool applyPhotoRotation;
  bool applyCameraRotation;
  bool mouseWheelFocus;
  float pulse;  // 1 Hz wave between 0 and 1, written by the display window
  float liveviewOpacity;
  float liveviewBrightness;
  int32_t reviewTime;  // seconds
  int32_t fontSize;
  int32_t gridRows;
  int32_t gridColumns;
  int32_t photoSpacing;    // pixels
  int32_t quickLoupeSize;  // percent of the display's shorter side
  tl::gridtransfermode_t cardPreviewMode;
  tl::rgba_t backgroundColour;
  tl::rgba_t gridColour;
  tl::filename_t backgroundFile;
  displayrefs_t refs;
};

void displayoptions_init(displayoptions_t& obj);
void displayoptions_term(displayoptions_t& obj);

// The display fields that stand for an option, each with the object name of
// the control that edits it (a check button of the toolbar, a control of the
// options panel). The defaults, the toolbar and the panel walk the same rows,
// so a field cannot be loaded but not saved. The font size and the card mode
// go through a combo box of their own and are not rows.
template <typename T>
struct displaybinding_t {
  const char* widget;
  T options_t::*option;
  T displayoptions_t::*display;
};
template <typename T>
struct displaybindings_t {
  const displaybinding_t<T>* first;
  const displaybinding_t<T>* last;  // one past the end
  const displaybinding_t<T>* begin() const { return first; }
  const displaybinding_t<T>* end() const { return last; }
};
displaybindings_t<bool> displayoptions_checks();   // check boxes and check buttons
displaybindings_t<int32_t> displayoptions_ints();  // spin boxes and sliders
displaybindings_t<tl::rgba_t> displayoptions_colours();
