// The extra display window offscreen: its title, the display filling it, the
// two full-screen actions with the hint shown over the window, Reset Layout
// forwarded, and the display widget deleted first on close with its state
// written.
#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QLayout>
#include <QSignalSpy>
#include <QToolButton>
#include <memory>
#include <string>
#include <vector>

#include "appcontext.h"
#include "desktoptest.h"
#include "gui/dialog/displaydialog.h"
#include "gui/dialog/screennotice.h"
#include "gui/display/displaywidget.h"
#include "gui/gpu/gputracker.h"
#include "gui/scene/scene.h"
#include "guitest.h"
#include "modeltest.h"
#include "options.h"

namespace {

using desktoptest::opts;

class DisplayWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    options_reset(opts());
    gputracker_open(gpu.gpu.tracker);  // as the first view would
    dialog.reset(new DisplayDialog);
  }
  void TearDown() override {
    dialog.reset();
    gputracker_close(gpu.gpu.tracker);
    options_reset(opts());
  }
  QAction* action(const char* name) {
    QAction* a = dialog->findChild<QAction*>(QString::fromLatin1(name));
    EXPECT_NE(a, nullptr) << name;
    return a;
  }
  modeltest::gridfixture grid;
  modeltest::started_app app;
  guitest::device gpu;
  std::unique_ptr<DisplayDialog> dialog;
};

TEST_F(DisplayWindow, TitleActionsAndTheDisplayFillingIt) {
  EXPECT_EQ(dialog->windowTitle().toStdString(), "Vistrel 4 Display");
  EXPECT_EQ(dialog->objectName().toStdString(), "DisplayDialog");
  EXPECT_FALSE(dialog->isModal());
  EXPECT_TRUE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(dialog->windowFlags() & Qt::WindowContextHelpButtonHint);
  ASSERT_NE(dialog->displayWidget(), nullptr);
  QLayout* layout = dialog->layout();
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->count(), 1);
  EXPECT_EQ(layout->itemAt(0)->widget(), dialog->displayWidget());
  EXPECT_EQ(layout->spacing(), 0);
  EXPECT_EQ(layout->contentsMargins(), QMargins(0, 0, 0, 0));
  const struct {
    const char* name;
    const char* text;
    const char* key;
  } actions[] = {{"actionFullScreen", "Full Screen", "F2"}, {"actionExitFullScreen", "Exit Full Screen", "Esc"}};
  for (const auto& a : actions) {
    QAction* x = action(a.name);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->text().toStdString(), a.text);
    EXPECT_EQ(x->shortcut().toString().toStdString(), a.key);
    EXPECT_TRUE(dialog->actions().contains(x)) << "works anywhere in the window";
  }
}

TEST_F(DisplayWindow, FullScreenOnAndOffWithTheStatusHint) {
  // The hint is a window of its own: showing it delivers the display's
  // exposure, and its view opens the tracker as the first view does.
  gputracker_close(gpu.gpu.tracker);
  std::vector<std::string> status;
  QObject::connect(&app.app().appSignals(), &AppSignals::statusMessage, dialog.get(),
                   [&](const char* text) { status.push_back(text); });
  dialog->show();
  action("actionFullScreen")->trigger();
  EXPECT_TRUE(dialog->isFullScreen());
  EXPECT_EQ(status, std::vector<std::string>{"Press ESC to exit full screen"});
  // The hint is over the window until it leaves full screen.
  ScreenNotice* notice = ScreenNotice::of(dialog.get());
  ASSERT_NE(notice, nullptr);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(notice->text(), QStringLiteral("Press ESC to exit full screen"));
  action("actionFullScreen")->trigger();  // F2 again: back to normal
  EXPECT_FALSE(dialog->isFullScreen());
  EXPECT_EQ(ScreenNotice::of(dialog.get()), nullptr);
  // The widget's own button asks for the same toggle.
  dialog->displayWidget()->findChild<QToolButton*>(QStringLiteral("buttonFullscreen"))->click();
  EXPECT_TRUE(dialog->isFullScreen());
  action("actionExitFullScreen")->trigger();
  EXPECT_FALSE(dialog->isFullScreen());
  // Esc in a maximised window makes it normal too.
  dialog->showMaximized();
  action("actionExitFullScreen")->trigger();
  EXPECT_FALSE(dialog->isMaximized());
  EXPECT_EQ(status.size(), 2u);
}

TEST_F(DisplayWindow, ResetLayoutForwardedAndClosingDeletesTheWidgetFirst) {
  dialog->show();
  DisplayWidget* display = dialog->displayWidget();
  display->scene().reset_layout = false;
  dialog->handleResetLayout();
  EXPECT_TRUE(display->scene().reset_layout);

  QPointer<DisplayWidget> guard(display);
  display->findChild<QToolButton*>(QStringLiteral("buttonHighlights"))->click();
  EXPECT_FALSE(opts().showHighlights);
  dialog->close();
  EXPECT_TRUE(guard.isNull()) << "deleted by the close, before the dialog goes";
  EXPECT_EQ(dialog->displayWidget(), nullptr);
  EXPECT_TRUE(opts().showHighlights) << "its state written on the way out";
  dialog->handleResetLayout();  // nothing left to reset: no fault
}

}  // namespace
