// The display widget on the recording backend: its toolbar's names and
// states, Reset from the options, the state written when it goes, an options
// reset reaching an open display and the file, the card
// preview downloads as one table, the background file dialog, Scan Barcode
// on a live frame or the shown photo, and the shown photo as the
// application-wide selection.
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "appcontext.h"
#include "barcode.h"
#include "desktoptest.h"
#include "gui/base/guicontext.h"
#include "gui/dialog/optionsdialog.h"
#include "gui/display/displayoptionswidget.h"
#include "gui/display/displaywidget.h"
#include "gui/display/gpuwindow.h"
#include "gui/gpu/gputracker.h"
#include "gui/menu/slideraction.h"
#include "gui/scene/scene.h"
#include "gui/shell/actions.h"
#include "guitest.h"
#include "imagetest.h"
#include "modeltest.h"
#include "options.h"
#include "tl/core/log.h"
#include "tl/grid/gridliveview.h"
#include "tltest.h"

namespace {

using desktoptest::opts;

// Drives a real DisplayWidget through its named child controls and the application's signals, then
// reads the outcome from the widget's options record, its scene, the program's options, or the
// messages the grid fixture recorded. A test sets options first and calls build() second, because
// the widget takes its starting state from them. Destroying the widget writes state back into
// those options, so the order of teardown matters as much as the order of setup. The fixture
// resets the options on both sides of a test, which keeps one test's edits out of the next.
class Display : public ::testing::Test {
 protected:
  // No view is ever made offscreen, so the tracker is opened here as the
  // first view would, and closed after the widget as the last one would.
  void SetUp() override {
    // The options outlive a single test, so they are put back to defaults before the test body
    // changes any. A test that wants other values sets them after this and before build().
    options_reset(opts());
    gputracker_open(gpu.gpu.tracker);
  }
  void TearDown() override {
    // The widget goes before the options are reset: its destructor writes to them, and in the
    // other order those values would leak into the next test. After a test that already destroyed
    // the widget this does nothing.
    widget.reset();
    gputracker_close(gpu.gpu.tracker);
    options_reset(opts());
  }
  DisplayWidget& build() {
    // The new widget is constructed before the pointer lets go of an old one. A second call in one
    // test would therefore build from options that the first widget has not yet written back.
    widget.reset(new DisplayWidget());
    return *widget;
  }
  // Finds a descendant at any depth by object name and type. A miss is recorded as a failure but
  // the null pointer is still returned, since a function with a result cannot use ASSERT; a caller
  // that dereferences it at once would crash, so names here must match the widget's object names
  // exactly.
  template <typename T>
  T* child(const char* name) {
    T* c = widget->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  // Members are built from here down and destroyed from the bottom up. The grid therefore exists
  // before the application starts and outlasts it, and the widget, declared last, goes before
  // everything it uses.
  modeltest::gridfixture grid;
  modeltest::started_app app;
  guitest::device gpu;  // after the application, whose start installs its own device
  desktoptest::fake_prompter prompts;
  std::unique_ptr<DisplayWidget> widget;
};

// ---- Toolbar -----------------------------------------------------------------------------------

struct toolcase_t {
  const char* name;
  // Compared with the exact class name from the meta object, so a button replaced by a subclass
  // with its own Q_OBJECT would fail here although it still behaves as a QToolButton.
  const char* kind;
  const char* tooltip;
  bool checkable;
  bool checked;  // with the option defaults
};

const toolcase_t k_tools[] = {
    {"buttonDisplayOptions", "QPushButton", "Additional display options", false, false},
    {"buttonHighlights", "QToolButton", "Over or Under Exposure", true, false},
    {"buttonGrid", "QToolButton", "Grid Overlay", true, false},
    {"buttonHistogram", "QToolButton", "Photo Histogram", true, true},
    {"buttonFlip", "QToolButton", "Live View Mirror", false, false},
    {"buttonBackground", "QToolButton", "Background Image", false, false},
    {"buttonTransparency", "QToolButton", "Live View Opacity", false, false},
    {"buttonBrightness", "QToolButton", "Live View Brightness", false, false},
    {"buttonFullscreen", "QToolButton", "Fullscreen Display", false, false},
    {"buttonScanBarcode", "QToolButton", "Scan Barcode", false, false},
};

TEST_F(Display, ToolbarNamesKindsAndCheckedStates) {
  build();
  for (const toolcase_t& t : k_tools) {
    SCOPED_TRACE(t.name);
    // Looked up by the common base class, so that a push button and a tool button are both found;
    // the class name check then tells them apart.
    QAbstractButton* b = child<QAbstractButton>(t.name);
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->metaObject()->className(), t.kind);
    EXPECT_EQ(b->toolTip().toStdString(), t.tooltip);
    EXPECT_EQ(b->isCheckable(), t.checkable);
    EXPECT_EQ(b->isChecked(), t.checked);
    if (auto* tool = qobject_cast<QToolButton*>(b)) {
      EXPECT_TRUE(tool->text().isEmpty()) << "the style sheet draws it";
    }
  }
  QComboBox* combo = child<QComboBox>("comboCardPreviewMode");
  // Must hold before the item at index 2 is read; the labels matter because other tests choose a
  // mode by its text.
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(2).toStdString(), "JPEG");
  EXPECT_EQ(combo->currentText().toStdString(), "None");
  EXPECT_NE(child<QFrame>("frameToolbar"), nullptr);
  EXPECT_EQ(child<QFrame>("frameDisplay")->layout()->itemAt(0)->widget(), widget->windowContainer());
  for (const char* menu : {"buttonTransparency", "buttonBrightness", "buttonBackground"})
    EXPECT_EQ(child<QToolButton>(menu)->popupMode(), QToolButton::InstantPopup) << menu;
  // With this policy Qt shows the frame's own actions as its right-click menu, so the single
  // action checked below is the whole menu.
  EXPECT_EQ(child<QFrame>("frameToolbar")->contextMenuPolicy(), Qt::ActionsContextMenu);
  ASSERT_EQ(child<QFrame>("frameToolbar")->actions().size(), 1);
  EXPECT_EQ(child<QFrame>("frameToolbar")->actions()[0]->text().toStdString(), "Reset");
  // The record the scene reads is wired to this widget's own parts.
  displayoptions_t& d = widget->options();
  // These are pointer comparisons: the scene must work on the very window and models this widget
  // owns, not on equal copies.
  EXPECT_EQ(d.refs.window, widget->window());
  EXPECT_EQ(d.refs.photoModel, &widget->photoModel());
  EXPECT_EQ(d.refs.cameraModel, &widget->cameraModel());
  EXPECT_NE(d.refs.photoMenu, nullptr);
  EXPECT_TRUE(d.showHistogram);
  EXPECT_FALSE(d.showGrid);
}

// Each display option that stands for an option has one control, on the
// toolbar or in the panel, and both take their rows from the one table.
TEST_F(Display, EachBoundOptionHasOneControlOnTheToolbarOrThePanel) {
  build();
  QWidget* toolbar = child<QFrame>("frameToolbar");
  QWidget* panel = widget->optionsPanel();
  int rows = 0;
  // Adds one for a hit on the toolbar and one for a hit in the panel. A sum of 0 means the option
  // has no control, 2 means it has one in both places.
  auto one_control = [&](const char* name) {
    ++rows;
    EXPECT_EQ(int(toolbar->findChild<QWidget*>(QLatin1String(name)) != nullptr) +
                  int(panel->findChild<QWidget*>(QLatin1String(name)) != nullptr),
              1)
        << name;
  };
  for (const auto& b : displayoptions_checks()) one_control(b.widget);
  for (const auto& b : displayoptions_ints()) one_control(b.widget);
  for (const auto& b : displayoptions_colours()) one_control(b.widget);
  // The total over the three tables guards against a table that came back empty, which would make
  // the loops pass without checking anything. Adding or removing a bound option changes this
  // number.
  EXPECT_EQ(rows, 18);
}

TEST_F(Display, ResetRestoresTheToolbarFromTheOptions) {
  // Both values differ from the defaults, so that Reset can be seen to go back to the options and
  // not to built-in defaults.
  opts().showGrid = true;
  opts().cardPreviewMode = tl::GRIDTRANSFERMODE_JPEG;
  build();
  displayoptions_t& d = widget->options();
  EXPECT_TRUE(child<QToolButton>("buttonGrid")->isChecked());
  EXPECT_EQ(d.cardPreviewMode, tl::GRIDTRANSFERMODE_JPEG);
  // The grid starts checked from the option and the histogram from its default, so these two
  // clicks turn them off, while the flip click turns mirroring on.
  child<QToolButton>("buttonGrid")->click();
  child<QToolButton>("buttonHistogram")->click();
  child<QToolButton>("buttonFlip")->click();
  // Slider positions are not the values themselves: position 80 gives a brightness of 3.2, and the
  // opacity slider's 30 gives 0.3.
  widget->brightnessSlider()->slider()->setValue(80);
  widget->opacitySlider()->slider()->setValue(30);
  child<QComboBox>("comboCardPreviewMode")->setCurrentText(QStringLiteral("All"));
  EXPECT_FALSE(d.showGrid);
  EXPECT_FALSE(d.showHistogram);
  EXPECT_TRUE(d.displayFlip);
  EXPECT_FLOAT_EQ(d.liveviewBrightness, 3.2f);
  EXPECT_FLOAT_EQ(d.liveviewOpacity, 0.3f);
  EXPECT_EQ(d.cardPreviewMode, tl::GRIDTRANSFERMODE_All);

  // The edits above have not been written to the options, which still hold the grid on and JPEG,
  // so Reset has the opening values to return to. Flip, brightness and opacity go back to off, 1.0
  // and 1.0.
  widget->resetAction()->trigger();
  EXPECT_TRUE(d.showGrid);
  EXPECT_TRUE(d.showHistogram);
  EXPECT_FALSE(d.displayFlip);
  EXPECT_FLOAT_EQ(d.liveviewBrightness, 1.0f);
  EXPECT_FLOAT_EQ(d.liveviewOpacity, 1.0f);
  EXPECT_EQ(widget->brightnessSlider()->valueLabel()->text().toStdString(), "1.00");
  EXPECT_EQ(d.cardPreviewMode, tl::GRIDTRANSFERMODE_JPEG);
}

TEST_F(Display, TheDestructorWritesThreeButtonsAndTheCardMode) {
  build();
  // One button goes from off to on, the next from on to off, and the grid button is left alone, so
  // a save that wrote a constant or an inverted state would be caught.
  child<QToolButton>("buttonHighlights")->click();
  child<QToolButton>("buttonHistogram")->click();
  child<QComboBox>("comboCardPreviewMode")->setCurrentText(QStringLiteral("All"));
  widget->opacitySlider()->slider()->setValue(10);  // not kept
  EXPECT_FALSE(opts().showHighlights) << "only on destruction";
  // Destroyed by hand so that the options can be read before TearDown resets them.
  widget.reset();
  EXPECT_TRUE(opts().showHighlights);
  EXPECT_FALSE(opts().showHistogram);
  EXPECT_FALSE(opts().showGrid);
  EXPECT_EQ(opts().cardPreviewMode, tl::GRIDTRANSFERMODE_All);
}

// Options > Reset while a display is open: the display shows the defaults
// from the next options notice on, and its save when it goes keeps them.
TEST_F(Display, AnOptionsResetReachesAnOpenDisplayAndTheFile) {
  // Three values away from their defaults, held in the options before the display opens. The
  // column count starts at its default and is changed in the display instead, so the reset has to
  // undo both kinds of change.
  opts().gridRows = 24;
  opts().showGrid = true;
  opts().showToolPanels = false;
  build();
  child<QSpinBox>("spin_gridColumns")->setValue(40);  // a live edit the reset undoes
  {
    OptionsDialog dialog(nullptr);
    dialog.show();
    // The prompter's answer is set before the click, because the click runs the handler, and any
    // question it asks, before it returns. The answer is changed again before OK for the same
    // reason.
    prompts.button = QMessageBox::Reset;
    dialog.findChild<QAbstractButton*>(QStringLiteral("buttonResetOptions"))->click();
    prompts.button = QMessageBox::Ok;
    dialog.findChild<QAbstractButton*>(QStringLiteral("buttonOK"))->click();
    ASSERT_FALSE(dialog.isVisible()) << "the options were applied";
  }
  // Sent by hand, as the display takes up the reset on this notice. The notice alone is not what
  // discards edits: the next test sends it without a reset and the edits stay.
  Q_EMIT app.app().appSignals().optionsChanged();
  displayoptions_t& d = widget->options();
  EXPECT_EQ(child<QSpinBox>("spin_gridRows")->value(), 10);
  EXPECT_EQ(child<QSpinBox>("spin_gridColumns")->value(), 10);
  EXPECT_FALSE(child<QToolButton>("buttonGrid")->isChecked());
  EXPECT_EQ(d.gridRows, 10);
  EXPECT_FALSE(d.showGrid);
  EXPECT_TRUE(d.showToolPanels);

  // The display must save before the file is written. If it still held 24 rows or 40 columns, it
  // would put them back into the options here and the checks on the file would find them.
  widget.reset();
  ASSERT_TRUE(options_save(opts()));  // as the program's end does
  options_t file;
  options_init(file);
  options_reset(file);
  // Zero is neither the default nor the saved value, so reading 10 afterwards proves that the
  // counts came from the file and not from the reset just above.
  file.gridRows = file.gridColumns = 0;
  options_load(file);
  EXPECT_EQ(file.gridRows, 10);
  EXPECT_EQ(file.gridColumns, 10);
  EXPECT_FALSE(file.showGrid);
  EXPECT_TRUE(file.showToolPanels);
  options_term(file);
  // Removed once it has been read, so that the saved options are not left behind for a later test
  // to load.
  std::remove(tl::filename_cstr(opts().optionsFile));
}

// Every tick that commits a typed file name bumps the options' version; the
// display's own edits since it was built must outlive those notices.
TEST_F(Display, LiveEditsOutliveOptionsNoticesWithoutAReset) {
  build();
  child<QSpinBox>("spin_gridRows")->setValue(33);
  child<QToolButton>("buttonGrid")->click();
  // Repeated, since a display that survived the first notice could still be overwritten by a later
  // one.
  for (int tick = 0; tick < 3; ++tick) {
    options_commit(opts(), gui_grid());
    Q_EMIT app.app().appSignals().optionsChanged();
  }
  // The edit is followed through three places: the control, the record the scene reads, and, after
  // destruction, the program's options.
  EXPECT_EQ(child<QSpinBox>("spin_gridRows")->value(), 33);
  EXPECT_EQ(widget->options().gridRows, 33);
  EXPECT_TRUE(widget->options().showGrid);
  widget.reset();
  EXPECT_EQ(opts().gridRows, 33);
  EXPECT_TRUE(opts().showGrid);
}

TEST_F(Display, PhotoSavedViewsAnImageAndLogsIt) {
  build();
  tl::gridcamera_t* cam = grid.camera("saved", tl::CAMERASTATUS_Ready, grid.local());
  tl::gridphoto_t* image = grid.photo("still", cam, tl::PHOTOLOCATION_LocalDisk, true);
  tl::gridphoto_t* video = grid.photo("clip", cam, tl::PHOTOLOCATION_LocalDisk, true);
  // The file is still named clip.jpg, so the display has to decide by this flag and not by the
  // extension.
  video->photo.is_image = false;
  // The log level is shared by the whole process, so its state is remembered here and put back at
  // the end.
  const bool verbose = tl::log_is_enabled(tl::LOGLEVEL_Verbose, tl::LOGMODULE_App);
  tl::log_enable(tl::LOGLEVEL_Verbose, tl::LOGMODULE_App, true);
  tltest::log_capture log;
  // The video comes first, while nothing is viewed, so a null view_photo shows it was ignored.
  // After the image, the same check would have to tell the two photos apart.
  Q_EMIT app.app().appSignals().photoSaved(video);
  EXPECT_EQ(widget->scene().view_photo, nullptr) << "a video is not viewed";
  Q_EMIT app.app().appSignals().photoSaved(image);
  EXPECT_EQ(widget->scene().view_photo, image);
  EXPECT_TRUE(log.contains("display viewing: still.jpg"));
  EXPECT_FALSE(log.contains("clip.jpg"));
  tl::log_enable(tl::LOGLEVEL_Verbose, tl::LOGMODULE_App, verbose);
}

// ---- Card preview --------------------------------------------------------------------------------

struct takencase_t {
  // Text of the card preview combo box entry to choose, not the enum value.
  const char* mode;
  tl::imageformat_t format;
  bool video;
  // Whether the photo's file is already on this computer, in which case there is nothing to fetch.
  bool local;
  // Value given to the camera's Storage property. Of those tried, Card leads to a download; Disk
  // and Both do not.
  const char* storage;
  bool downloads;
};

// A download needs all of these: a mode that admits the format, a still image, no local copy, and
// storage on the card alone. For example, a raw photo downloads under All but not under JPEG, and
// a JPEG under All stops downloading once storage is Both.
const takencase_t k_taken[] = {
    {"None", tl::IMAGEFORMAT_JPEG, false, false, "Card", false},
    {"All", tl::IMAGEFORMAT_JPEG, false, false, "Card", true},
    {"All", tl::IMAGEFORMAT_Raw, false, false, "Card", true},
    {"JPEG", tl::IMAGEFORMAT_JPEG, false, false, "Card", true},
    {"JPEG", tl::IMAGEFORMAT_Raw, false, false, "Card", false},
    {"All", tl::IMAGEFORMAT_JPEG, true, false, "Card", false},
    {"All", tl::IMAGEFORMAT_JPEG, false, true, "Card", false},
    {"All", tl::IMAGEFORMAT_JPEG, false, false, "Disk", false},
    {"All", tl::IMAGEFORMAT_JPEG, false, false, "Both", false},
    {"JPEG", tl::IMAGEFORMAT_JPEG, false, false, "Both", false},
};

TEST_F(Display, PhotoTakenDownloadsPerCardModeAndStorage) {
  build();
  tl::gridcamera_t* cam = grid.camera("cam", tl::CAMERASTATUS_Ready, grid.local());
  ASSERT_NE(cam, nullptr);
  int n = 0;
  // The recorded messages pile up over the loop, so a row is judged by the growth since the row
  // before. The second, third and fourth rows add one request apiece and the count then stays
  // level.
  size_t before = grid.received(tl::GRIDMSG_Download).size();
  for (const takencase_t& c : k_taken) {
    SCOPED_TRACE(std::string(c.mode) + " " + std::to_string(n));
    // Storage and mode are set before the signal, since the widget decides while handling it.
    tl::string_set(cam->camera.properties[tl::CAMERAPROPERTYTYPE_Storage].value, c.storage);
    child<QComboBox>("comboCardPreviewMode")->setCurrentText(QString::fromLatin1(c.mode));
    // The running number gives each photo its own name and matches the number in the trace, so a
    // failure traced as "JPEG 4" concerns taken4.
    tl::gridphoto_t* p = grid.photo("taken" + std::to_string(n++), cam, tl::PHOTOLOCATION_Camera, c.local);
    p->node = grid.local();  // the photo's computer gets the request
    p->photo.format = c.format;
    p->photo.is_image = !c.video;
    Q_EMIT app.app().appSignals().photoTaken(p);
    const size_t after = grid.received(tl::GRIDMSG_Download).size();
    EXPECT_EQ(after - before, c.downloads ? 1u : 0u);
    before = after;
  }
  // A photo without a camera is left alone.
  child<QComboBox>("comboCardPreviewMode")->setCurrentText(QStringLiteral("All"));
  // The mode is All and the photo is not local, so the missing camera is what holds the download
  // back. The null photo on the next line must be tolerated too.
  widget->handlePhotoTaken(grid.photo("orphan", nullptr, tl::PHOTOLOCATION_Camera, false));
  widget->handlePhotoTaken(nullptr);
  EXPECT_EQ(grid.received(tl::GRIDMSG_Download).size(), before);
}

// ---- Background ----------------------------------------------------------------------------------

TEST_F(Display, BackgroundDialogOnFirstCheckOnly) {
  build();
  QCheckBox* box = widget->backgroundCheck();
  displayoptions_t& d = widget->options();
  // Cancelled first: the box stays checked, no image; the next check asks again.
  prompts.file_answer = QString();
  box->click();
  EXPECT_EQ(prompts.count("file"), 1u);
  EXPECT_EQ(prompts.last("file")->title, "Select Background");
  EXPECT_EQ(prompts.last("file")->text, "All Files (*.*)");
  // Until a file has been chosen the dialog opens in the photo folder.
  EXPECT_EQ(prompts.last("file")->value, tl::dirname_cstr(opts().photoPath));
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(d.enableBackground);
  // Unchecking asks nothing: the count is still 1 here and becomes 2 at the next check.
  box->click();
  EXPECT_FALSE(d.enableBackground);

  const std::string file = tltest::make_temp_dir("background") + "/back.jpg";
  // A real, decodable JPEG, because the scene is expected to hold a background right after the
  // click.
  const std::vector<uint8_t> jpeg = imagetest::make_jpeg(64, 48, 3);
  tltest::write_file(file, std::string(jpeg.begin(), jpeg.end()));
  prompts.file_answer = QString::fromStdString(file);
  // The box was checked once before, yet the dialog comes again: what counts is whether a file has
  // been chosen, not whether the box was ever checked.
  box->click();
  EXPECT_EQ(prompts.count("file"), 2u);
  EXPECT_TRUE(box->isChecked());
  EXPECT_TRUE(d.enableBackground);
  EXPECT_EQ(std::string(tl::filename_cstr(d.backgroundFile)), file);
  EXPECT_NE(widget->scene().background, nullptr) << "handed to the scene at once";

  // Off and on again. With a file known, the second click turns the background back on without a
  // dialog.
  box->click();
  box->click();
  EXPECT_EQ(prompts.count("file"), 2u) << "later checks only toggle";
  EXPECT_TRUE(d.enableBackground);

  // "Select Background ..." opens on the file chosen last.
  child<QPushButton>("buttonSelectBackground")->pressed();
  EXPECT_EQ(prompts.last("file")->value, file);
}

// ---- Scan Barcode ----------------------------------------------------------------------------------

std::vector<std::string> g_found;
// The barcode callback is a plain function with no context argument, so its results go into
// globals, which the test clears before use.
tl::gridcamera_t* g_found_camera = nullptr;
void record_barcode(tl::grid_t&, tl::gridcamera_t* camera, const tl::string_t& text) {
  g_found.push_back(tl::string_cstr(text));
  g_found_camera = camera;
}

// Draws the text as a black QR code on a white 400 by 400 picture and encodes it as JPEG. The text
// must be ASCII, since each byte is widened to one character.
std::vector<uint8_t> qr_jpeg(const std::string& text) {
  const uint32_t w = 400, h = 400;
  ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
  writer.setMargin(4);
  writer.setEncoding(ZXing::CharacterSet::UTF8);
  // The 300 pixel code is placed 40 pixels in from the top left, so it ends at 340 and stays
  // inside the 400 pixel picture. Its first pixel lands at byte (40 * 400 + 40) * 3 = 48120. A
  // larger code must still fit, as the loops do not check the bounds.
  const ZXing::BitMatrix m = writer.encode(std::wstring(text.begin(), text.end()), 300, 300);
  std::vector<uint8_t> rgb(size_t(w) * h * 3, 255);
  for (int y = 0; y < m.height(); ++y)
    for (int x = 0; x < m.width(); ++x)
      if (m.get(x, y))
        for (int c = 0; c < 3; ++c) rgb[(size_t(y + 40) * w + size_t(x + 40)) * 3 + size_t(c)] = 0;
  imagetest::pixels px(w, h, tl::PIXELFORMAT_RGB_888, rgb);
  return imagetest::encode_jpeg(px.value);
}

TEST_F(Display, ScanBarcodeTakesTheLiveFrameElseTheShownPhoto) {
  g_found.clear();
  // Installed before the scanner opens and replaced with nulls after it closes, so that no later
  // scan in the process reports into this test's globals.
  barcode_set_grid({record_barcode, nullptr, nullptr, nullptr});
  appcontext_scope ctx;
  barcode_t& barcode = *appcontext_barcode(ctx);
  barcode_open(barcode);  // as the logic does at start
  build();
  tl::gridcamera_t* cam = grid.camera("qr", tl::CAMERASTATUS_Ready, grid.local());
  tl::gridphoto_t* shown = grid.photo("shown", cam, tl::PHOTOLOCATION_LocalDisk, true);
  // The file need not exist: the test counts the queued scan and drops it before closing, without
  // waiting for a result.
  tl::filename_set(shown->photo.file, "/nonexistent/shown.jpg");
  widget->scene().camera = cam;
  widget->scene().photo = shown;
  cam->camera.liveview.is_enabled = true;
  cam->camera.liveview.num_frames = 1;
  // Later counts are compared with this one, so the test does not depend on the queue starting
  // empty.
  const uint64_t pending = barcode_num_pending(barcode);

  tl::grid_liveview_update(grid.grid());
  const std::vector<uint8_t> jpeg = qr_jpeg("SESSION-42");
  tl::buffer_scope frame;
  tl::buffer_setref(frame, jpeg.data(), jpeg.size());
  tl::grid_liveview_store(grid.grid(), cam, frame);
  child<QToolButton>("buttonScanBarcode")->click();
  // Checked straight after the click, with no waiting: the live frame is decoded within the click,
  // while a photo's scan is put on a queue.
  EXPECT_EQ(g_found, std::vector<std::string>{"SESSION-42"});
  EXPECT_EQ(g_found_camera, cam);
  EXPECT_EQ(barcode_num_pending(barcode), pending) << "a barcode in the frame: the photo is not scanned";

  // A frame without a code: the shown photo's scan is queued.
  tl::grid_liveview_update(grid.grid());
  const std::vector<uint8_t> plain = imagetest::make_jpeg(320, 240, 1);
  tl::buffer_setref(frame, plain.data(), plain.size());
  tl::grid_liveview_store(grid.grid(), cam, frame);
  child<QToolButton>("buttonScanBarcode")->click();
  // Still the one result from the first frame; the plain frame reported nothing, and the photo's
  // scan has not reported either.
  EXPECT_EQ(g_found.size(), 1u);
  EXPECT_EQ(barcode_num_pending(barcode), pending + 1);
  barcode_close(barcode);  // drops the queued scan
  barcode_set_grid({nullptr, nullptr, nullptr, nullptr});
}

}  // namespace

// The photo the display comes to show is the application-wide photo
// selection at the tick's end (what Run Script passes on); a tick that shows
// the same photo leaves a selection made elsewhere since as it is.
TEST_F(Display, ShownPhotoIsTheApplicationsSelection) {
  DisplayWidget& w = build();
  Actions& wide = app.app().getActions();
  tl::gridphoto_t* a = grid.photo("a", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  tl::gridphoto_t* b = grid.photo("b", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  // Setting the scene's photo does not touch the selection by itself; the widget compares and
  // passes it on when the tick ends.
  w.scene().photo = a;
  Q_EMIT app.app().appSignals().tickEnd();
  EXPECT_EQ(wide.photo(), a);
  // Stands for a choice made in another view. The scene still shows the first photo, so the next
  // tick sees no change and must not take the selection back.
  wide.selectPhoto(b);
  Q_EMIT app.app().appSignals().tickEnd();
  EXPECT_EQ(wide.photo(), b);
  // Showing the second photo for a tick makes the return to the first a real change. Without this
  // step the display would have shown the same photo throughout and the selection would stay on
  // the second.
  w.scene().photo = b;
  Q_EMIT app.app().appSignals().tickEnd();
  w.scene().photo = a;
  Q_EMIT app.app().appSignals().tickEnd();
  EXPECT_EQ(wide.photo(), a);
  EXPECT_EQ(wide.photoSelection().mode, tl::PHOTOSELECTION_Single);
}
