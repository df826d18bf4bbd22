// The presets panel: choosing a preset (the current one too) sets its values
// on the selection, as Apply does; one made current from code is only shown;
// Remove asks and Cancel keeps it.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <string>

#include "appcontext.h"
#include "gui/app/guiapplication.h"
#include "gui/dock/presetcontrols.h"
#include "gui/shell/actions.h"
#include "modeltest.h"
#include "presets.h"
#include "tl/camera/camerafield.h"
#include "tl/grid/gridmsg.h"

namespace {

// Two presets with different apertures go into the application's shared preset store, and one
// ready camera is selected to receive them. The panel is then driven through its combo box and
// buttons, and each step is checked twice: in what the panel shows and in the set requests that
// reach the camera thread. The store is emptied before and after, because the counts and combo
// rows checked here hold only if no other presets are in it.
presets_t& presets() {
  appcontext_scope ctx;
  return *appcontext_presets(ctx);
}

}  // namespace

TEST(PresetControls, ChoosingAppliesApplyAppliesRemoveAsks) {
  modeltest::icons icons;
  modeltest::gridfixture g;
  modeltest::started_app started;
  desktoptest::fake_prompter prompts;
  while (presets_num(presets()) > 0) presets_remove(presets(), presets_get(presets(), 0));
  tl::gridcamera_t* cam = g.camera("p", tl::CAMERASTATUS_Ready, g.local());
  started.app().getActions().selectCamera(cam);
  for (const char* name : {"Studio", "Outdoor"}) {
    // The store was just emptied, so the find itself adds the preset under this name.
    camerapreset_t* p = presets_find(presets(), gridtest::text(name));
    // Different apertures tell the presets apart later: f/8 can only come from Studio, f/11 only
    // from Outdoor.
    tl::string_set(p->aperture, name[0] == 'S' ? "f/8" : "f/11");
    tl::string_set(p->iso, "100");
    presets_updated(presets(), p);
  }
  PresetControls panel;
  // Each button says to a screen reader what it acts on.
  for (const char* name : {"button_Add", "button_Remove", "button_Apply"}) {
    QPushButton* b = panel.findChild<QPushButton*>(QLatin1String(name));
    ASSERT_NE(b, nullptr) << name;
    EXPECT_FALSE(b->accessibleDescription().isEmpty()) << name;
  }
  QComboBox* combo = panel.findChild<QComboBox*>(QStringLiteral("comboCameraPreset"));
  ASSERT_EQ(combo->count(), 2);
  // Outdoor was added second but comes first, so the rows are ordered by name: 0 is Outdoor, 1 is
  // Studio.
  EXPECT_EQ(combo->itemText(0), QStringLiteral("Outdoor"));
  // Requests still under way from the setup must arrive before the clear, or they would be counted
  // below.
  g.net.settle();
  {
    std::lock_guard<std::mutex> lock(g.a->stub.mutex);
    g.a->stub.requests.clear();
  }
  // The aperture of each set request the camera thread received so far.
  auto apertures = [&] {
    std::vector<std::string> out;
    // One preset sends several properties under the same request, so the ISO ones are filtered
    // out.
    for (const gridtest::message_t& m : g.received(tl::GRIDMSG_SetProperty))
      if (gridtest::str_field(m.data(), tl::CAMERAFIELD_CameraPropertyType) == "Aperture")
        out.push_back(gridtest::str_field(m.data(), tl::CAMERAFIELD_CameraPropertyValue));
    return out;
  };
  // In Qt this emits currentIndexChanged but not activated, which is kept for the user's choices.
  combo->setCurrentIndex(1);
  EXPECT_EQ(panel.currentPreset(), presets_find(presets(), gridtest::text("Studio")));
  EXPECT_EQ(panel.valueLabel(0)->text(), QStringLiteral("f/8"));
  EXPECT_TRUE(apertures().empty()) << "made current from code: only shown";

  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Up);  // the user picks Outdoor
  EXPECT_EQ(panel.valueLabel(0)->text(), QStringLiteral("f/11"));
  EXPECT_EQ(apertures(), (std::vector<std::string>{"f/11"}));
  EXPECT_EQ(g.received(tl::GRIDMSG_SetProperty).size(), 2u) << "aperture and ISO";
  // Emitted by hand, since Up on the top row changes nothing and so would not activate it.
  Q_EMIT combo->activated(0);  // and picks it again
  EXPECT_EQ(apertures(), (std::vector<std::string>{"f/11", "f/11"}));

  panel.findChild<QPushButton*>(QStringLiteral("button_Apply"))->click();
  EXPECT_EQ(apertures(), (std::vector<std::string>{"f/11", "f/11", "f/11"}));

  prompts.button = QMessageBox::Cancel;
  panel.findChild<QPushButton*>(QStringLiteral("button_Remove"))->click();
  ASSERT_EQ(prompts.count("message"), 1u);
  // A stray Enter therefore keeps the preset.
  EXPECT_EQ(prompts.last("message")->default_button, int(QMessageBox::Cancel));
  EXPECT_EQ(presets_num(presets()), 2u);
  prompts.button = QMessageBox::Yes;
  panel.findChild<QPushButton*>(QStringLiteral("button_Remove"))->click();
  EXPECT_EQ(presets_num(presets()), 1u);
  EXPECT_EQ(combo->count(), 1);
  while (presets_num(presets()) > 0) presets_remove(presets(), presets_get(presets(), 0));
}
