// The presets panel: choosing a preset only shows it, Apply sets its values
// on the selection, Remove asks and Cancel keeps it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <string>

#include "appcontext.h"
#include "gui/app/actions.h"
#include "gui/app/guiapplication.h"
#include "gui/dock/presetcontrols.h"
#include "modeltest.h"
#include "presets.h"
#include "tl/camera/camerafield.h"
#include "tl/grid/gridmsg.h"

namespace {

presets_t& presets() {
  appcontext_scope ctx;
  return *appcontext_presets(ctx);
}

}  // namespace

TEST(PresetControls, BrowseShowsApplyAppliesRemoveAsks) {
  modeltest::icons icons;
  modeltest::gridfixture g;
  modeltest::started_app started;
  desktoptest::fake_prompter prompts;
  while (presets_num(presets()) > 0) presets_remove(presets(), presets_get(presets(), 0));
  tl::gridcamera_t* cam = g.camera("p", tl::CAMERASTATUS_Ready, g.local());
  started.app().getActions().selectCamera(cam);
  for (const char* name : {"Studio", "Outdoor"}) {
    camerapreset_t* p = presets_find(presets(), gridtest::text(name));
    tl::string_set(p->aperture, name[0] == 'S' ? "f/8" : "f/11");
    tl::string_set(p->iso, "100");
    presets_updated(presets(), p);
  }
  PresetControls panel;
  QComboBox* combo = panel.findChild<QComboBox*>(QStringLiteral("comboCameraPreset"));
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(0), QStringLiteral("Outdoor"));
  g.net.settle();
  {
    std::lock_guard<std::mutex> lock(g.a->stub.mutex);
    g.a->stub.requests.clear();
  }
  combo->setCurrentIndex(1);
  Q_EMIT combo->activated(1);
  EXPECT_EQ(panel.currentPreset(), presets_find(presets(), gridtest::text("Studio")));
  EXPECT_TRUE(g.received(tl::GRIDMSG_SetProperty).empty()) << "browsing sends nothing";

  panel.findChild<QPushButton*>(QStringLiteral("button_Apply"))->click();
  std::vector<gridtest::message_t> sets = g.received(tl::GRIDMSG_SetProperty);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(gridtest::str_field(sets[0].data(), tl::CAMERAFIELD_CameraPropertyValue), "f/8");

  prompts.button = QMessageBox::Cancel;
  panel.findChild<QPushButton*>(QStringLiteral("button_Remove"))->click();
  ASSERT_EQ(prompts.count("message"), 1u);
  EXPECT_EQ(prompts.last("message")->default_button, int(QMessageBox::Cancel));
  EXPECT_EQ(presets_num(presets()), 2u);
  prompts.button = QMessageBox::Yes;
  panel.findChild<QPushButton*>(QStringLiteral("button_Remove"))->click();
  EXPECT_EQ(presets_num(presets()), 1u);
  EXPECT_EQ(combo->count(), 1);
  while (presets_num(presets()) > 0) presets_remove(presets(), presets_get(presets(), 0));
}
