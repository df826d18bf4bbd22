// The add-preset dialog against a camera's allowed values and the presets
// store: the rows, the name rule, replacing in place, no camera.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "appcontext.h"
#include "desktoptest.h"
#include "grid_net_support.h"
#include "gui/app/guiapplication.h"
#include "gui/dialog/addpresetdialog.h"
#include "presets.h"
#include "tl/grid/grid.h"

namespace {

using desktoptest::child;

}  // namespace

namespace {

class AddPreset : public ::testing::Test {
 protected:
  void SetUp() override {
    cam = tl::grid_find_camera(grid(), gridtest::text("Nikon|D5300|PRESET"), true);
    ASSERT_NE(cam, nullptr);
    set_range(tl::CAMERAPROPERTYTYPE_Aperture, {"f/2.8", "f/4", "f/5.6"}, "f/4");
    set_range(tl::CAMERAPROPERTYTYPE_ShutterSpeed, {"1/125", "1/250"}, "1/60");  // current not offered
    set_range(tl::CAMERAPROPERTYTYPE_ISO, {"100", "200", "400"}, "200");
    set_range(tl::CAMERAPROPERTYTYPE_WhiteBalance, {}, "");
  }
  void TearDown() override {
    desktoptest::app().getActions().selectCamera(nullptr);
    appcontext_scope ctx;
    presets_t& presets = *appcontext_presets(ctx);
    while (presets_num(presets) > 0) presets_remove(presets, presets_get(presets, 0));
  }
  static tl::grid_t& grid() {
    appcontext_scope ctx;
    return *appcontext_grid(ctx);
  }
  void set_range(tl::camerapropertytype_t type, std::vector<std::string> values, const char* current) {
    tl::cameraproperty_t& p = cam->camera.properties[type];
    tl::stringarray_clear(p.range);
    for (const std::string& v : values) tl::stringarray_append(p.range, v.c_str());
    tl::string_set(p.value, current);
  }
  tl::gridcamera_t* cam = nullptr;
};

}  // namespace

// Rows offer the camera's allowed values with its current one chosen; a
// property without values is disabled; the name rule guards replacing; a
// replaced preset keeps its place; without a camera it warns instead.
TEST_F(AddPreset, RowsNameRuleAndReplace) {
  desktoptest::fake_prompter prompts;
  AddPresetDialog dialog(nullptr);
  EXPECT_EQ(dialog.objectName(), QStringLiteral("AddPresetDialog"));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Add New Camera Preset"));
  QLineEdit* name = child<QLineEdit>(&dialog, "textName");
  QPushButton* add = child<QPushButton>(&dialog, "buttonAddPreset");
  QCheckBox* replace = child<QCheckBox>(&dialog, "checkReplace");

  // No camera: the warning alone.
  dialog.promptForPreset();
  ASSERT_EQ(prompts.count("message"), 1u);
  EXPECT_EQ(prompts.last("message")->title, "Unable to add camera preset");
  EXPECT_EQ(prompts.count("exec"), 0u);

  desktoptest::app().getActions().selectCamera(cam);
  appcontext_scope ctx;
  presets_t& presets = *appcontext_presets(ctx);
  presets_find(presets, gridtest::text("Studio"));
  presets_find(presets, gridtest::text("Outdoor"));
  prompts.on_exec = [&](QDialog&) {
    // Rows: only Aperture and Shutter Speed ticked on a first prompt.
    EXPECT_TRUE(dialog.rowCheck(0)->isChecked());
    EXPECT_TRUE(dialog.rowCheck(1)->isChecked());
    EXPECT_FALSE(dialog.rowCheck(2)->isChecked());
    EXPECT_EQ(dialog.rowCombo(0)->count(), 3);
    EXPECT_EQ(dialog.rowCombo(0)->currentText(), QStringLiteral("f/4"));
    EXPECT_EQ(dialog.rowCombo(1)->currentIndex(), -1);
    EXPECT_TRUE(dialog.rowCombo(0)->isEnabled());
    EXPECT_FALSE(dialog.rowCombo(2)->isEnabled());  // unticked
    EXPECT_TRUE(dialog.rowCheck(2)->isEnabled());
    EXPECT_FALSE(dialog.rowCheck(6)->isEnabled());  // White Balance: no values
    EXPECT_FALSE(dialog.rowCombo(6)->isEnabled());
    EXPECT_EQ(dialog.rowCheck(3)->text(), QStringLiteral("Exposure +/-"));
    EXPECT_EQ(dialog.rowCheck(12)->text(), QStringLiteral("Pixel Shift"));
    // The name rule.
    EXPECT_FALSE(add->isEnabled());
    EXPECT_TRUE(replace->isHidden());
    name->setText(QStringLiteral("Studio"));
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(replace->isHidden());
    EXPECT_FALSE(replace->isChecked());
    replace->setChecked(true);
    EXPECT_TRUE(add->isEnabled());
    name->clear();
    EXPECT_TRUE(replace->isHidden());
    name->setText(QStringLiteral("Studio"));
    replace->setChecked(true);
    dialog.rowCheck(2)->setChecked(true);
    dialog.rowCombo(2)->setCurrentIndex(2);
    QTest::mouseClick(add, Qt::LeftButton);
    return dialog.result();
  };
  dialog.promptForPreset();
  ASSERT_EQ(presets_num(presets), 2u);
  camerapreset_t* studio = presets_get(presets, 0);
  EXPECT_EQ(gridtest::s(studio->name), "Studio");
  EXPECT_EQ(gridtest::s(studio->aperture), "f/4");
  EXPECT_EQ(gridtest::s(studio->shutter_speed), "");  // no current item: left out
  EXPECT_EQ(gridtest::s(studio->iso), "400");
  EXPECT_EQ(gridtest::s(studio->white_balance), "");

  // A new name appends; the ticks carry over to the next prompt.
  prompts.on_exec = [&](QDialog&) {
    EXPECT_TRUE(dialog.rowCheck(2)->isChecked());
    EXPECT_TRUE(name->text().isEmpty());
    name->setText(QStringLiteral("Night"));
    EXPECT_TRUE(add->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton);
    return dialog.result();
  };
  dialog.promptForPreset();
  ASSERT_EQ(presets_num(presets), 3u);
  EXPECT_EQ(gridtest::s(presets_get(presets, 2)->name), "Night");
  EXPECT_EQ(gridtest::s(presets_get(presets, 2)->iso), "200");
}
