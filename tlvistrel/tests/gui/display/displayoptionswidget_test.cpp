// The display options panel: its form, populate from the options, live edits
// of one display option each, the save on destroy, the colour dialogs and
// out-of-range values from an options file.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "appcontext.h"
#include "desktoptest.h"
#include "gui/display/displayoptionswidget.h"
#include "gui/model/filteredphotomodel.h"
#include "gui/scene/displayoptions.h"
#include "modeltest.h"
#include "options.h"
#include "tltest.h"

namespace {

using desktoptest::opts;

// Building is left to each test, because the panel reads the options as it is constructed: a test
// that needs other values sets them first, then calls build().
class DisplayOptionsPanel : public ::testing::Test {
 protected:
  void SetUp() override {
    options_reset(opts());
    displayoptions_init(d);
  }
  void TearDown() override {
    // The panel goes first. Its destructor writes into the options and it works on `d`, so `d` has
    // to outlive it, and the reset of the options comes last to wipe what the panel saved.
    panel.reset();
    displayoptions_term(d);
    options_reset(opts());
  }
  // A second call would construct the new panel before the old one is destroyed, so the new one
  // would populate before the old one had saved.
  DisplayOptionsWidget& build() {
    panel.reset(new DisplayOptionsWidget(d));
    return *panel;
  }
  // Searches the whole tree below the panel by object name and class. The check is an EXPECT
  // because gtest's ASSERT macros can't be used in a function that returns a value.
  template <typename T>
  T* child(const char* name) {
    T* c = panel->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  // Declared before `panel`, so that members going in reverse order also leave the record alive
  // until the panel is gone.
  displayoptions_t d;
  // Answers the colour dialogs with `colour_answer` and keeps what was asked, so no test waits for
  // a user.
  desktoptest::fake_prompter prompts;
  std::unique_ptr<DisplayOptionsWidget> panel;
};

// ---- The form -----------------------------------------------------------------------------------

struct control_t {
  const char* name;
  // The exact class name from the meta-object; a subclass with its own meta-object would not
  // match.
  const char* kind;
  // Both stay 0 in rows of other kinds, where they are not read.
  int min, max;  // spin boxes and sliders
  // nullptr leaves the text unchecked, while "" demands an empty one, as for the two colour
  // buttons.
  const char* text;
};

// Rows are told apart by object name, since texts repeat: label_10 and label_5 both read "Size:".
const control_t k_controls[] = {
    {"groupBox_3", "QGroupBox", 0, 0, "UI"},
    {"groupBox_5", "QGroupBox", 0, 0, "Panels"},
    {"groupBox_4", "QGroupBox", 0, 0, "Photo Orientation"},
    {"groupBox_2", "QGroupBox", 0, 0, "Grid Overlay"},
    {"groupBox", "QGroupBox", 0, 0, "Quick Loupe"},
    {"button_backgroundColour", "QToolButton", 0, 0, ""},
    {"button_gridColour", "QToolButton", 0, 0, ""},
    {"spin_reviewTime", "QSpinBox", 0, 100, nullptr},
    {"spin_gridRows", "QSpinBox", 2, 1000, nullptr},
    {"spin_gridColumns", "QSpinBox", 2, 100, nullptr},
    {"slider_photoSpacing", "QSlider", 0, 50, nullptr},
    {"slider_quickLoupeSize", "QSlider", 10, 40, nullptr},
    {"combo_fontSize", "QComboBox", 0, 0, nullptr},
    {"check_showLiveviewIndicator", "QCheckBox", 0, 0, "Show Live View indicator"},
    {"check_showPhotosOnCard", "QCheckBox", 0, 0, "Show photos on card"},
    {"check_mouseWheelFocus", "QCheckBox", 0, 0, "Focus Live View with mouse wheel"},
    {"check_showFilmstripPanel", "QCheckBox", 0, 0, "Show Filmstrip panel"},
    {"check_showToolPanels", "QCheckBox", 0, 0, "Show Tool panels"},
    {"check_applyPhotoRotation", "QCheckBox", 0, 0, "Apply rotation from Photo EXIF"},
    {"check_applyCameraRotation", "QCheckBox", 0, 0, "Apply rotation from Camera Metadata"},
    {"check_showQuickLoupe", "QCheckBox", 0, 0, "Show in Preview"},
    {"check_showLiveviewQuickLoupe", "QCheckBox", 0, 0, "Show in Live View"},
    {"label_3", "QLabel", 0, 0, "Background Colour:"},
    {"label_2", "QLabel", 0, 0, "Photo Review Time:"},
    {"label_4", "QLabel", 0, 0, "seconds"},
    {"label", "QLabel", 0, 0, "Photo Spacing:"},
    {"label_6", "QLabel", 0, 0, "Font Size:"},
    {"label_7", "QLabel", 0, 0, "Colour:"},
    {"label_10", "QLabel", 0, 0, "Size:"},
    {"label_8", "QLabel", 0, 0, "x"},
    {"label_5", "QLabel", 0, 0, "Size:"},
};

TEST_F(DisplayOptionsPanel, FormCarriesItsObjectNamesKindsRangesAndTexts) {
  build();
  for (const control_t& c : k_controls) {
    SCOPED_TRACE(c.name);
    // Looked up as a plain QObject, so a control of the wrong class is still found and the class
    // comparison below reports what it is.
    QObject* o = panel->findChild<QObject*>(QString::fromLatin1(c.name));
    ASSERT_NE(o, nullptr);
    EXPECT_STREQ(o->metaObject()->className(), c.kind);
    if (auto* s = qobject_cast<QSpinBox*>(o)) {
      EXPECT_EQ(s->minimum(), c.min);
      EXPECT_EQ(s->maximum(), c.max);
      // With this mode an out-of-range entry goes to the nearest bound instead of back to the
      // previous value.
      EXPECT_EQ(s->correctionMode(), QAbstractSpinBox::CorrectToNearestValue);
    } else if (auto* s = qobject_cast<QSlider*>(o)) {
      EXPECT_EQ(s->minimum(), c.min);
      EXPECT_EQ(s->maximum(), c.max);
      EXPECT_EQ(s->orientation(), Qt::Horizontal);
    }
    if (c.text) {
      // Group boxes keep their caption in "title"; the other kinds with a text in the table have a
      // "text" property. Reading it by name spares a cast for each class.
      const char* property = std::strcmp(c.kind, "QGroupBox") == 0 ? "title" : "text";
      EXPECT_EQ(o->property(property).toString().toStdString(), c.text);
    }
  }
  QComboBox* font = child<QComboBox>("combo_fontSize");
  ASSERT_EQ(font->count(), 2);
  EXPECT_EQ(font->itemText(0).toStdString(), "Small");
  EXPECT_EQ(font->itemText(1).toStdString(), "Medium");
  EXPECT_EQ(panel->windowTitle().toStdString(), "Form");
}

// ---- Populate, edits, save ---------------------------------------------------------------------

// Before any panel: the record holds what a reset of the options would.
TEST_F(DisplayOptionsPanel, TheRecordStartsAtTheOptionDefaults) {
  // A separate record, so the comparison doesn't depend on the state of the application's own
  // options.
  options_t o;
  options_init(o);
  options_reset(o);
  // Each binding pairs a member pointer into the display record with one into the options. Looping
  // over the tables means a newly added binding is checked without touching this test.
  for (const auto& b : displayoptions_checks()) EXPECT_EQ(d.*b.display, o.*b.option) << b.widget;
  for (const auto& b : displayoptions_ints()) EXPECT_EQ(d.*b.display, o.*b.option) << b.widget;
  for (const auto& b : displayoptions_colours()) {
    EXPECT_FLOAT_EQ((d.*b.display).red, (o.*b.option).red) << b.widget;
    EXPECT_FLOAT_EQ((d.*b.display).alpha, (o.*b.option).alpha) << b.widget;
  }
  EXPECT_EQ(d.fontSize, o.fontSize);
  EXPECT_EQ(int32_t(d.cardPreviewMode), o.cardPreviewMode);
  options_term(o);
}

TEST_F(DisplayOptionsPanel, PopulatesFromTheOptionDefaults) {
  build();
  EXPECT_FLOAT_EQ(d.backgroundColour.red, 0.1f);
  EXPECT_FLOAT_EQ(d.backgroundColour.green, 0.1f);
  EXPECT_FLOAT_EQ(d.backgroundColour.blue, 0.1f);
  EXPECT_FLOAT_EQ(d.gridColour.red, 1.0f);
  EXPECT_FLOAT_EQ(d.gridColour.alpha, 1.0f);
  // 0.1 of 255 is 25.5, which rounds to 26, hex 1a, in each channel.
  EXPECT_EQ(child<QToolButton>("button_backgroundColour")->styleSheet().toStdString(), "background-color: #1a1a1a");
  EXPECT_EQ(child<QToolButton>("button_gridColour")->styleSheet().toStdString(), "background-color: #ffffff");
  EXPECT_EQ(d.gridRows, 10);
  EXPECT_EQ(d.gridColumns, 10);
  EXPECT_EQ(child<QSpinBox>("spin_gridRows")->value(), 10);
  EXPECT_EQ(d.reviewTime, 4);
  EXPECT_EQ(child<QSpinBox>("spin_reviewTime")->value(), 4);
  EXPECT_EQ(d.photoSpacing, 8);
  EXPECT_EQ(d.quickLoupeSize, 20);
  EXPECT_EQ(d.fontSize, 16);
  EXPECT_EQ(child<QComboBox>("combo_fontSize")->currentText().toStdString(), "Medium");
  const options_t& o = opts();
  EXPECT_EQ(d.showQuickLoupe, o.showQuickLoupe);
  EXPECT_EQ(d.applyCameraRotation, o.applyCameraRotation);
  EXPECT_EQ(child<QCheckBox>("check_showPhotosOnCard")->isChecked(), o.showPhotosOnCard);
  // Populating sets the button colours without opening a colour dialog.
  EXPECT_EQ(prompts.asked.size(), 0u);
}

// Each edit through its control changes its own display option and no other
// field of the record.
TEST_F(DisplayOptionsPanel, AnEditChangesItsDisplayOptionAtOnceAndNothingElse) {
  build();
  struct edit_t {
    const char* what;
    std::function<void()> act;
    std::function<bool(const displayoptions_t&)> changed;
  };
  // The edits pile up, as nothing is undone between rows, so each must move its control away from
  // its present value. The check boxes are toggled, so their predicates rest on the defaults: tool
  // panels and wheel focus on, camera rotation off. Setting 500 columns gives 100 because the spin
  // box limits it to its maximum.
  const edit_t edits[] = {
      {"review time", [&] { child<QSpinBox>("spin_reviewTime")->setValue(9); },
       [](const displayoptions_t& x) { return x.reviewTime == 9; }},
      {"grid rows", [&] { child<QSpinBox>("spin_gridRows")->setValue(1000); },
       [](const displayoptions_t& x) { return x.gridRows == 1000; }},
      {"grid columns stop at 100", [&] { child<QSpinBox>("spin_gridColumns")->setValue(500); },
       [](const displayoptions_t& x) { return x.gridColumns == 100; }},
      {"spacing", [&] { child<QSlider>("slider_photoSpacing")->setValue(30); },
       [](const displayoptions_t& x) { return x.photoSpacing == 30; }},
      {"loupe size", [&] { child<QSlider>("slider_quickLoupeSize")->setValue(40); },
       [](const displayoptions_t& x) { return x.quickLoupeSize == 40; }},
      {"font small", [&] { child<QComboBox>("combo_fontSize")->setCurrentIndex(0); },
       [](const displayoptions_t& x) { return x.fontSize == 12; }},
      {"tool panels", [&] { child<QCheckBox>("check_showToolPanels")->click(); },
       [](const displayoptions_t& x) { return !x.showToolPanels; }},
      {"camera rotation", [&] { child<QCheckBox>("check_applyCameraRotation")->click(); },
       [](const displayoptions_t& x) { return x.applyCameraRotation; }},
      {"wheel focus", [&] { child<QCheckBox>("check_mouseWheelFocus")->click(); },
       [](const displayoptions_t& x) { return !x.mouseWheelFocus; }},
  };
  for (const edit_t& e : edits) {
    SCOPED_TRACE(e.what);
    // Taken anew for each row, so earlier edits count as the starting state.
    displayoptions_t before = d;
    e.act();
    EXPECT_TRUE(e.changed(d));
    // Undo the one change in a copy: the rest must be byte-for-byte as before.
    displayoptions_t rest = d;
    // For the first row this puts 9 back to 4. All nine fields edited by the table are restored;
    // an edit of another field needs a line here and one in the count below.
    rest.reviewTime = before.reviewTime;
    rest.gridRows = before.gridRows;
    rest.gridColumns = before.gridColumns;
    rest.photoSpacing = before.photoSpacing;
    rest.quickLoupeSize = before.quickLoupeSize;
    rest.fontSize = before.fontSize;
    rest.showToolPanels = before.showToolPanels;
    rest.applyCameraRotation = before.applyCameraRotation;
    rest.mouseWheelFocus = before.mouseWheelFocus;
    // Comparing raw bytes also covers fields that are not named here.
    EXPECT_EQ(std::memcmp(&rest, &before, sizeof rest), 0);
    // The byte comparison can't see the nine restored fields, so they are counted: a second one
    // moving along with the edit would give 2.
    int differing = 0;
    differing += d.reviewTime != before.reviewTime;
    differing += d.gridRows != before.gridRows;
    differing += d.gridColumns != before.gridColumns;
    differing += d.photoSpacing != before.photoSpacing;
    differing += d.quickLoupeSize != before.quickLoupeSize;
    differing += d.fontSize != before.fontSize;
    differing += d.showToolPanels != before.showToolPanels;
    differing += d.applyCameraRotation != before.applyCameraRotation;
    differing += d.mouseWheelFocus != before.mouseWheelFocus;
    EXPECT_EQ(differing, 1);
  }
  EXPECT_EQ(opts().gridRows, 10) << "the options wait for the panel's end";
}

TEST_F(DisplayOptionsPanel, DestroyWritesThePanelIntoTheOptions) {
  build();
  child<QSpinBox>("spin_gridRows")->setValue(123);
  // Zero is a valid spacing and has to be saved like other values.
  child<QSlider>("slider_photoSpacing")->setValue(0);
  child<QComboBox>("combo_fontSize")->setCurrentIndex(0);
  child<QCheckBox>("check_showFilmstripPanel")->click();
  // Read first, so the test holds whichever way the option defaults.
  const bool on_card = child<QCheckBox>("check_showPhotosOnCard")->isChecked();
  child<QCheckBox>("check_showPhotosOnCard")->click();
  // Set before the click, since the dialog is asked and answered within it.
  prompts.colour_answer = QColor(255, 0, 0);
  child<QToolButton>("button_gridColour")->click();
  // Destroying the panel is what triggers the save, so the options are read only after this.
  panel.reset();
  const options_t& o = opts();
  EXPECT_EQ(o.gridRows, 123);
  EXPECT_EQ(o.photoSpacing, 0);
  EXPECT_EQ(o.fontSize, 12);
  EXPECT_FALSE(o.showFilmstripPanel);
  EXPECT_EQ(o.showPhotosOnCard, !on_card);
  EXPECT_FLOAT_EQ(o.gridColour.red, 1.0f);
  // Green shows that the answer was saved: the default white already has red at 1.
  EXPECT_FLOAT_EQ(o.gridColour.green, 0.0f);
}

TEST_F(DisplayOptionsPanel, ColourDialogAnswerOrCancel) {
  build();
  QToolButton* button = child<QToolButton>("button_backgroundColour");
  // An invalid QColor is how Qt's colour dialog reports a cancel.
  prompts.colour_answer = QColor();  // cancelled
  button->click();
  ASSERT_EQ(prompts.count("colour"), 1u);
  EXPECT_EQ(prompts.last("colour")->title, "Choose the colour for the display background");
  // The alpha comes first in this form, so the leading ff is full opacity.
  EXPECT_EQ(prompts.last("colour")->value, "#ff1a1a1a") << "starts at the colour shown";
  EXPECT_FLOAT_EQ(d.backgroundColour.red, 0.1f);
  EXPECT_EQ(button->styleSheet().toStdString(), "background-color: #1a1a1a");

  prompts.colour_answer = QColor(0, 51, 255);
  button->click();
  EXPECT_EQ(button->styleSheet().toStdString(), "background-color: #0033ff");
  EXPECT_FLOAT_EQ(d.backgroundColour.red, 0.0f);
  // 51 of 255 is 0.2.
  EXPECT_FLOAT_EQ(d.backgroundColour.green, 0.2f);
  EXPECT_FLOAT_EQ(d.backgroundColour.blue, 1.0f);
  EXPECT_FLOAT_EQ(d.backgroundColour.alpha, 1.0f);

  child<QToolButton>("button_gridColour")->click();
  EXPECT_EQ(prompts.last("colour")->title, "Choose the colour for display grid");
}

// A hand-edited options file cannot hand the scene a billion grid lines.
TEST_F(DisplayOptionsPanel, OutOfRangeValuesFromAnOptionsFileArriveClamped) {
  options_t& o = opts();
  // Written to the path held in the options themselves, from which options_load reads it.
  tltest::write_file(tl::filename_cstr(o.optionsFile),
                     R"({ "gridRows": 1000000000, "gridColumns": 0, "photoSpacing": 400, "quickLoupeSize": -3 })");
  {
    tltest::log_capture log;
    // Options the file doesn't mention are then at their defaults.
    options_reset(o);
    options_load(o);
    EXPECT_TRUE(log.contains("option gridRows out of range: 1000000000 read, 1000 used"));
  }
  build();
  // Each value lands on the nearer bound of its control: 1000000000 on 1000, 0 on 2, 400 on 50 and
  // -3 on 10.
  EXPECT_EQ(d.gridRows, 1000);
  EXPECT_EQ(d.gridColumns, 2);
  EXPECT_EQ(d.photoSpacing, 50);
  EXPECT_EQ(d.quickLoupeSize, 10);
  // Removed so that a later load doesn't pick up these values.
  std::remove(tl::filename_cstr(o.optionsFile));
}

// "Show photos on card" switches this display's photo proxy directly.
TEST_F(DisplayOptionsPanel, ShowPhotosOnCardSwitchesTheProxy) {
  modeltest::gridfixture grid;
  modeltest::started_app app;
  FilteredPhotoModel proxy;
  // The panel reaches the proxy through this pointer, so it is set before build(), which already
  // applies the option to it.
  d.refs.photoModel = &proxy;
  tl::gridphoto_t* on_card = grid.photo("card", nullptr, tl::PHOTOLOCATION_Camera, false);
  ASSERT_NE(on_card, nullptr);
  opts().showPhotosOnCard = false;
  build();
  EXPECT_FALSE(proxy.accepts(*on_card)) << "populate applies the option";
  child<QCheckBox>("check_showPhotosOnCard")->click();
  EXPECT_TRUE(proxy.accepts(*on_card));
  // Ended here and not in TearDown, because the proxy is local to the test and would be gone by
  // then.
  panel.reset();
  EXPECT_TRUE(opts().showPhotosOnCard);
}

}  // namespace
