/*
 * Supplies the constant texts of the product, together with its two default styles, and publishes
 * one such record to the rest of the program through a single atomic pointer. The Qt sheet is
 * assembled at compile time from short macros, and the GPU style is a raw JSON literal;
 * vistrel4_appinfo takes in both beside the names and links. Nothing here registers that record by
 * itself: startup code has to hand it to appinfo_set, and until then appinfo_get answers null. The
 * pointer is the sole mutable state, and no text is copied or released when it changes.
 */
#include "appinfo.h"

#include <atomic>

namespace {

// The desktop's built-in look: dark grey with a purple accent, over Fusion.
// Icon-only buttons get their images here by object name.
#define TL_ACCENT "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(131,100,166), stop:1 rgb(52,48,105))"
// Resting push-button fill: x stays at 0 while y runs from 0 to 1, so the colour changes
// downwards, from grey 160 at the top edge to grey 100 at the bottom, about 130 halfway. The
// coordinates are fractions of the painted box, so the ramp stretches with the button's height.
// The macro is a bare string literal that the compiler joins to its neighbours, and it carries no
// semicolon: the rule using it has to close the declaration. TL_ACCENT follows the same pattern
// and serves the hover state of push buttons, tabs and tool buttons.
#define TL_BUTTON "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(160,160,160), stop:1 rgb(100,100,100))"
// Builds one whole declaration, semicolon included, so a rule needs nothing after it:
// TL_ICON("grid") gives image: url(icons:/icons/svg/grid.svg); as its text. The argument must be a
// string literal, since adjacent literals are joined at compile time and a variable would not
// compile. In Qt the part before the first colon of the path is a search-path prefix, so a
// directory has to be registered under icons before the sheet is used, or the images are not
// found. The image is drawn into the contents box, so padding decides how much room it gets.
#define TL_ICON(name) "image: url(icons:/icons/svg/" name ".svg);"

// Order matters here, because Qt follows the CSS cascade: between equally specific selectors the
// later rule wins. QWidget therefore comes first as the base, and QComboBox, set to grey 140 with
// the other inputs, ends up at 100 through its own later rule. A button held down is usually
// hovered too, so :pressed has to follow :hover. An object name outranks a state, so the step and
// focus buttons keep their zero padding even while pressed. A misspelt object name simply matches
// nothing. A change to the warning property shows once the widget's style is polished again.
const char k_qt_style[] =
    "QWidget { color: rgb(255,255,255); background-color: rgb(110,110,110);"
    " selection-color: rgb(255,255,255); selection-background-color: rgb(52,48,105); }\n"
    "QWidget:disabled { color: rgb(150,150,150); }\n"
    "QFrame#dockTitle { color: rgb(230,230,230); background-color: rgb(70,70,70); border: none;"
    " padding: 5px; margin: 0px; font-size: 24px; }\n"
    "QFrame#dockIcon { background-color: rgb(70,70,70); padding-left: 10px; }\n"
    "QGroupBox { border: 1px solid rgb(80,80,80); border-radius: 4px; margin-top: 0.5em; padding-top: 0.5em; }\n"
    "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: left top;"
    " background-color: rgba(110,110,110,254); margin-left: 0.5em; padding-left: 0.2em; padding-right: 0.2em;"
    " padding-top: 0px; }\n"
    "QComboBox, QDateTimeEdit, QDial, QDoubleSpinBox, QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QTimeEdit"
    " { color: rgb(255,255,255); background-color: rgb(140,140,140); }\n"
    "QDateTimeEdit:focus, QDoubleSpinBox:focus, QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus,"
    " QSpinBox:focus, QTimeEdit:focus { background-color: rgb(70,70,70); }\n"
    "QDateTimeEdit, QDoubleSpinBox, QSpinBox, QTimeEdit { padding-top: 0.1em; padding-bottom: 0.1em; }\n"
    "QComboBox { background-color: rgb(100,100,100); }\n"
    "QComboBox:hover { background-color: rgb(52,48,105); }\n"
    "QPushButton { border: 1px solid rgb(80,80,80); border-radius: 4px; padding: 4px 8px; color: rgb(250,250,250);"
    " background: " TL_BUTTON "; }\n"
    "QPushButton:hover { color: rgb(255,255,255); border-color: rgb(80,80,80); background: " TL_ACCENT "; }\n"
    "QPushButton:pressed { padding: 1px -1px -1px 1px; background: rgb(52,48,105); }\n"
    "QPushButton:disabled { color: rgb(180,180,180); border-color: rgb(80,80,80); background: rgb(120,120,120); }\n"
    "QComboBox:disabled { background-color: rgb(90,90,90); }\n"
    "QSlider::indicator, QGroupBox::indicator, QCheckBox::indicator, QRadioButton::indicator, QTableView::indicator"
    " { width: 12px; height: 12px; border: 1px solid rgb(80,80,80); background-color: rgb(130,130,130); }\n"
    "QGroupBox::indicator, QCheckBox::indicator, QTableView::indicator { border-radius: 0px; }\n"
    "QRadioButton::indicator { border-radius: 6px; }\n"
    "QGroupBox::indicator:hover, QCheckBox::indicator:hover, QRadioButton::indicator:hover,"
    " QTableView::indicator:hover { border-color: rgb(52,48,105); background-color: rgb(131,100,166); }\n"
    "QGroupBox::indicator:checked, QCheckBox::indicator:checked, QTableView::indicator:checked { " TL_ICON(
        "square-check") " }\n"
    "QRadioButton::indicator:checked { " TL_ICON("status") " }\n"
    "QTabWidget::pane { border: 1px solid rgb(80,80,80); top: -1px; }\n"
    "QTabBar::tab, QTabBar::right-corner { height: 30px; }\n"
    "QTabBar::tab { border: 1px solid rgb(80,80,80); border-top-left-radius: 4px; border-top-right-radius: 4px;"
    " padding: 4px 8px; color: rgb(250,250,250); background-color: rgb(110,110,110); }\n"
    "QTabBar::tab:hover { color: rgb(255,255,255); border-color: rgb(80,80,80); border-bottom: 1px;"
    " background: " TL_ACCENT "; }\n"
    "QTabBar::tab:selected { border-bottom: none;"
    " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(160,160,160), stop:1 rgb(110,110,110)); }\n"
    "QSplitter::handle, QMainWindow::separator { background-color: rgb(70,70,70); width: 4px; height: 4px; }\n"
    "QSplitter::handle:hover, QSplitter::handle:pressed, QMainWindow::separator:hover"
    " { background-color: rgb(52,48,105); }\n"
    "QComboBox::separator { background-color: rgb(130,130,130); width: 2px; height: 2px; }\n"
    "QTableView, QTableWidget { background-color: rgb(110,110,110); alternate-background-color: rgb(130,130,130); }\n"
    "QMenuBar::item:selected { background-color: rgb(52,48,105); }\n"
    "QMenu { border: 1px solid rgb(70,70,70); background-color: rgb(130,130,130); }\n"
    "QToolTip { color: rgb(230,230,230); background-color: rgb(70,70,70); border: 1px solid rgb(130,130,130);"
    " padding: 2px 4px; }\n"
    "QDockWidget { border: 1px solid rgb(70,70,70); }\n"
    "QFrame#frameDisplay { border: 1px solid rgb(80,80,80); }\n"
    "QToolButton { padding: 4px; border: 1px solid rgba(80,80,80,0); border-radius: 2px;"
    " background-color: rgba(80,80,80,0); }\n"
    "QToolButton:hover { border-color: rgb(80,80,80); background: " TL_ACCENT "; }\n"
    "QToolButton:pressed { background: rgb(52,48,105); }\n"
    "QToolButton#buttonHighlights { " TL_ICON("color--exclamation") " }\n"
    "QToolButton#buttonHighlights:on { " TL_ICON("color--exclamation-on") " }\n"
    "QToolButton#buttonGrid { " TL_ICON("grid") " }\n"
    "QToolButton#buttonGrid:on { " TL_ICON("grid-on") " }\n"
    "QToolButton#buttonHistogram { " TL_ICON("chart") " }\n"
    "QToolButton#buttonHistogram:on { " TL_ICON("chart-on") " }\n"
    "QToolButton#buttonFlip { " TL_ICON("arrow-resize") " }\n"
    "QToolButton#buttonClientPresentation { " TL_ICON("cpm") " }\n"
    "QToolButton#buttonClientPresentation:on { " TL_ICON("cpm-on") " }\n"
    "QToolButton#buttonBackground { " TL_ICON("monitor-image") " }\n"
    "QToolButton#buttonTransparency { " TL_ICON("layer-transparent") " }\n"
    "QToolButton#buttonBrightness { " TL_ICON("brightness") " }\n"
    "QToolButton#buttonFullscreen { " TL_ICON("window-resize") " }\n"
    "QToolButton#buttonScanBarcode { " TL_ICON("barcode-2d") " }\n"
    "QToolButton#buttonCloseDockWindow { " TL_ICON("x-small") " }\n"
    "QToolButton#buttonFloatDockWindow { " TL_ICON("chevron-small") " }\n"
    "QToolButton#buttonRefresh { " TL_ICON("arrow-circle-315") " }\n"
    "QToolButton#buttonStatusIcon { " TL_ICON("status") " }\n"
    "QToolButton#buttonStatusIcon[warning=\"true\"] { " TL_ICON("status-warning") " }\n"
    "QToolButton#buttonCameraIcon { " TL_ICON("camera") " }\n"
    "QToolButton#buttonBusyIcon { " TL_ICON("status-away") " }\n"
    "QToolButton#warningBatchNum, QToolButton#warningLiveview, QToolButton#warningStorage,"
    " QToolButton#warningAperture, QToolButton#warningShutterSpeed, QToolButton#warningISO,"
    " QToolButton#warningExposure, QToolButton#warningQuality, QToolButton#warningProgramMode,"
    " QToolButton#warningMeteringMode, QToolButton#warningWhiteBalance, QToolButton#warningFocusMode,"
    " QToolButton#warningDriveMode, QToolButton#warningMirrorLockup { " TL_ICON("exclamation") " }\n"
    "QPushButton#buttonDecrSessionNum, QPushButton#buttonDecrSequenceNum, QPushButton#buttonDecrBatchNum,"
    " QPushButton#buttonDecrAperture, QPushButton#buttonDecrShutterSpeed, QPushButton#buttonDecrISO,"
    " QPushButton#buttonDecrExposure, QPushButton#buttonIncrSessionNum, QPushButton#buttonIncrSequenceNum,"
    " QPushButton#buttonIncrBatchNum, QPushButton#buttonIncrAperture, QPushButton#buttonIncrShutterSpeed,"
    " QPushButton#buttonIncrISO, QPushButton#buttonIncrExposure, QPushButton#buttonFocusFar1,"
    " QPushButton#buttonFocusFar2, QPushButton#buttonFocusFar3, QPushButton#buttonFocusNear1,"
    " QPushButton#buttonFocusNear2, QPushButton#buttonFocusNear3 { padding: 0px; }\n"
    "QPushButton#buttonDecrSessionNum, QPushButton#buttonDecrSequenceNum, QPushButton#buttonDecrBatchNum,"
    " QPushButton#buttonDecrAperture, QPushButton#buttonDecrShutterSpeed, QPushButton#buttonDecrISO,"
    " QPushButton#buttonDecrExposure { " TL_ICON("minus") " }\n"
    "QPushButton#buttonIncrSessionNum, QPushButton#buttonIncrSequenceNum, QPushButton#buttonIncrBatchNum,"
    " QPushButton#buttonIncrAperture, QPushButton#buttonIncrShutterSpeed, QPushButton#buttonIncrISO,"
    " QPushButton#buttonIncrExposure { " TL_ICON("plus") " }\n"
    "QPushButton#buttonFocusFar1 { " TL_ICON("arrow-180-small") " }\n"
    "QPushButton#buttonFocusFar2 { " TL_ICON("arrow-180-medium") " }\n"
    "QPushButton#buttonFocusFar3 { " TL_ICON("arrow-180") " }\n"
    "QPushButton#buttonFocusNear1 { " TL_ICON("arrow-000-small") " }\n"
    "QPushButton#buttonFocusNear2 { " TL_ICON("arrow-000-medium") " }\n"
    "QPushButton#buttonFocusNear3 { " TL_ICON("arrow") " }\n";

#undef TL_ICON
#undef TL_BUTTON
#undef TL_ACCENT

}  // namespace

// The GPU display's built-in style, in the layout its writer gives a saved
// style file.
const char k_gpu_style[] = R"STYLE({
  "Alpha": 1.000000,
  "WindowRounding": 0.000000,
  "WindowBorderSize": 1.000000,
  "ChildRounding": 0.000000,
  "ChildBorderSize": 0.000000,
  "PopupRounding": 0.000000,
  "PopupBorderSize": 1.000000,
  "FrameRounding": 0.000000,
  "FrameBorderSize": 0.000000,
  "IndentSpacing": 21.000000,
  "ScrollbarSize": 16.000000,
  "ScrollbarRounding": 0.000000,
  "GrabMinSize": 10.000000,
  "GrabRounding": 0.000000,
  "TabRounding": 4.000000,
  "FramePaddingX": 4.000000,
  "FramePaddingY": 3.000000,
  "WindowPaddingX": 8.000000,
  "WindowPaddingY": 8.000000,
  "WindowMinSizeX": 32.000000,
  "WindowMinSizeY": 32.000000,
  "WindowTitleAlignX": 0.000000,
  "WindowTitleAlignY": 0.500000,
  "ItemSpacingX": 8.000000,
  "ItemSpacingY": 4.000000,
  "ItemInnerSpacingX": 4.000000,
  "ItemInnerSpacingY": 4.000000,
  "ButtonTextAlignX": 0.500000,
  "ButtonTextAlignY": 0.500000,
  "SelectableTextAlignX": 0.000000,
  "SelectableTextAlignY": 0.000000,
  "Text": { "red": 0.900000, "green": 0.900000, "blue": 0.900000, "alpha": 1.000000 },
  "TextDisabled": { "red": 0.600000, "green": 0.600000, "blue": 0.600000, "alpha": 1.000000 },
  "WindowBg": { "red": 0.000000, "green": 0.000000, "blue": 0.000000, "alpha": 1.000000 },
  "ChildBg": { "red": 0.000000, "green": 0.000000, "blue": 0.000000, "alpha": 1.000000 },
  "PopupBg": { "red": 0.110000, "green": 0.110000, "blue": 0.140000, "alpha": 0.920000 },
  "Border": { "red": 0.500000, "green": 0.500000, "blue": 0.500000, "alpha": 0.500000 },
  "BorderShadow": { "red": 0.000000, "green": 0.000000, "blue": 0.000000, "alpha": 0.000000 },
  "FrameBg": { "red": 0.300000, "green": 0.300000, "blue": 0.300000, "alpha": 0.800000 },
  "FrameBgHovered": { "red": 0.207843, "green": 0.188235, "blue": 0.415686, "alpha": 1.000000 },
  "FrameBgActive": { "red": 0.207843, "green": 0.188235, "blue": 0.415686, "alpha": 0.800000 },
  "TitleBg": { "red": 0.207843, "green": 0.188235, "blue": 0.415686, "alpha": 0.700000 },
  "TitleBgActive": { "red": 0.207843, "green": 0.188235, "blue": 0.415686, "alpha": 0.800000 },
  "TitleBgCollapsed": { "red": 0.207843, "green": 0.188235, "blue": 0.415686, "alpha": 1.000000 },
  "MenuBarBg": { "red": 0.400000, "green": 0.400000, "blue": 0.550000, "alpha": 0.800000 },
  "ScrollbarBg": { "red": 0.430000, "green": 0.430000, "blue": 0.430000, "alpha": 0.390000 },
  "ScrollbarGrab": { "red": 0.430000, "green": 0.430000, "blue": 0.430000, "alpha": 0.390000 },
  "ScrollbarGrabHovered": { "red": 0.430000, "green": 0.430000, "blue": 0.430000, "alpha": 0.390000 },
  "ScrollbarGrabActive": { "red": 0.430000, "green": 0.430000, "blue": 0.430000, "alpha": 0.390000 },
  "CheckMark": { "red": 0.900000, "green": 0.900000, "blue": 0.900000, "alpha": 0.500000 },
  "SliderGrab": { "red": 1.000000, "green": 1.000000, "blue": 1.000000, "alpha": 0.300000 },
  "SliderGrabActive": { "red": 0.207843, "green": 0.188235, "blue": 0.415686, "alpha": 1.000000 },
  "Button": { "red": 0.207843, "green": 0.188235, "blue": 0.415686, "alpha": 0.700000 },
  "ButtonHovered": { "red": 0.207843, "green": 0.188235, "blue": 0.415686, "alpha": 1.000000 },
  "ButtonActive": { "red": 0.207843, "green": 0.188235, "blue": 0.415686, "alpha": 0.850000 },
  "Header": { "red": 0.207843, "green": 0.188235, "blue": 0.415686, "alpha": 0.700000 },
  "HeaderHovered": { "red": 0.207843, "green": 0.188235, "blue": 0.415686, "alpha": 1.000000 },
  "HeaderActive": { "red": 0.207843, "green": 0.188235, "blue": 0.415686, "alpha": 0.800000 },
  "Separator": { "red": 0.500000, "green": 0.500000, "blue": 0.500000, "alpha": 1.000000 },
  "SeparatorHovered": { "red": 0.600000, "green": 0.600000, "blue": 0.700000, "alpha": 1.000000 },
  "SeparatorActive": { "red": 0.700000, "green": 0.700000, "blue": 0.900000, "alpha": 1.000000 },
  "ResizeGrip": { "red": 1.000000, "green": 1.000000, "blue": 1.000000, "alpha": 0.160000 },
  "ResizeGripHovered": { "red": 0.780000, "green": 0.820000, "blue": 1.000000, "alpha": 0.600000 },
  "ResizeGripActive": { "red": 0.780000, "green": 0.820000, "blue": 1.000000, "alpha": 0.900000 },
  "Tab": { "red": 0.207843, "green": 0.188235, "blue": 0.415686, "alpha": 0.700000 },
  "TabHovered": { "red": 0.207843, "green": 0.188235, "blue": 0.415686, "alpha": 1.000000 },
  "TabActive": { "red": 0.207843, "green": 0.188235, "blue": 0.415686, "alpha": 0.800000 },
  "TabUnfocused": { "red": 0.207843, "green": 0.188235, "blue": 0.415686, "alpha": 0.600000 },
  "TabUnfocusedActive": { "red": 0.207843, "green": 0.188235, "blue": 0.415686, "alpha": 0.800000 },
  "DockingPreview": { "red": 0.207843, "green": 0.188235, "blue": 0.415686, "alpha": 1.000000 },
  "DockingEmptyBg": { "red": 0.200000, "green": 0.200000, "blue": 0.200000, "alpha": 1.000000 },
  "PlotLines": { "red": 1.000000, "green": 1.000000, "blue": 1.000000, "alpha": 1.000000 },
  "PlotLinesHovered": { "red": 0.900000, "green": 0.700000, "blue": 0.000000, "alpha": 1.000000 },
  "PlotHistogram": { "red": 0.900000, "green": 0.700000, "blue": 0.000000, "alpha": 1.000000 },
  "PlotHistogramHovered": { "red": 1.000000, "green": 0.600000, "blue": 0.000000, "alpha": 1.000000 },
  "TextSelectedBg": { "red": 0.000000, "green": 0.000000, "blue": 1.000000, "alpha": 0.350000 },
  "DragDropTarget": { "red": 1.000000, "green": 1.000000, "blue": 0.000000, "alpha": 0.900000 },
  "NavHighlight": { "red": 0.207843, "green": 0.188235, "blue": 0.415686, "alpha": 1.000000 },
  "NavWindowingHighlight": { "red": 1.000000, "green": 1.000000, "blue": 1.000000, "alpha": 0.700000 },
  "NavWindowingDimBg": { "red": 0.800000, "green": 0.800000, "blue": 0.800000, "alpha": 0.200000 },
  "ModalWindowDimBg": { "red": 0.200000, "green": 0.200000, "blue": 0.200000, "alpha": 0.350000 }
})STYLE";

// Filled by position: the 21 initialisers follow the member order of appinfo_t, and since every
// member has the same type, two swapped lines would still compile and put, say, an e-mail address
// where a link belongs. A member added in the middle of the struct needs its text at the same
// place here; a text missing at the end would silently leave the last member at its default. The
// extern declaration in the header gives this const object external linkage; k_gpu_style has none
// and stays local to this source. Both style arrays have static storage and last for the whole
// run.
const appinfo_t vistrel4_appinfo = {
    TL_STATIC_STRING("v4.26"),
    TL_STATIC_STRING("Vistrel 4"),
    TL_STATIC_STRING("vistrel4"),
    TL_STATIC_STRING("Vistrel4"),
    TL_STATIC_STRING("Tarvello"),
    TL_STATIC_STRING("tarvello.example"),
    TL_STATIC_STRING(""),
    TL_STATIC_STRING("https://tarvello.example/vistrel4/docs"),
    TL_STATIC_STRING("mailto:feedback@tarvello.example"),
    TL_STATIC_STRING("vistrel4"),
    TL_STATIC_STRING("example.tarvello.vistrel4"),
    TL_STATIC_STRING(""),
    TL_STATIC_STRING(k_qt_style),
    TL_STATIC_STRING(k_gpu_style),
    TL_STATIC_STRING("icons:/icons/svg/vistrel.svg"),
    TL_STATIC_STRING("icons:/icons/png/vistrel_128.png"),
    TL_STATIC_STRING("Fire dozens of tethered cameras as one, and have every photo downloaded, named and kept."),
    TL_STATIC_STRING(":/images/vistrel_logo_700x145.png"),
    TL_STATIC_STRING("https://tarvello.example/vistrel4/support"),
    TL_STATIC_STRING("support@tarvello.example"),
    TL_STATIC_STRING("https://tarvello.example/vistrel4/download"),
};

namespace {
// Refers to the registered record without owning it. An atomic with a constant initialiser is set
// up before any dynamic initialisation, so a static constructor elsewhere that asks early reads
// null, not an indeterminate pointer. One thread can load the pointer while another stores it, and
// the default sequentially consistent order also makes whatever was written to the record before
// the store visible to a thread that loads the new value. That covers the handover alone: later
// changes to a record would not be synchronised, so a registered record has to stay unchanged.
std::atomic<const appinfo_t*> g_appinfo{nullptr};
}

// Keeps the address of info, not a copy, so the record has to outlive every reader. An object with
// static storage such as vistrel4_appinfo meets that; a temporary would bind to the const
// reference and leave a dangling pointer once the statement ends. A second call simply replaces
// the pointer: later appinfo_get calls see the new record, and code that saved the earlier pointer
// goes on reading the old one. As the argument is a reference, there is no way back to the
// unregistered state, so after the first call the getter's answer stays non-null.
void appinfo_set(const appinfo_t& info) { g_appinfo.store(&info); }
// A single atomic load, cheap enough to repeat wherever a text is needed. It does not assert
// registration, so code that may run before appinfo_set has to test for null, as arguments_parse
// does by printing empty texts in place of the names. The result may be kept, since nothing here
// frees a record, but two calls can give different records if appinfo_set runs between them; take
// the pointer once when several texts have to belong together. Callers do not own it and must not
// delete it.
const appinfo_t* appinfo_get() { return g_appinfo.load(); }
