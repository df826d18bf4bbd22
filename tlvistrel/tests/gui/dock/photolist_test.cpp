// Recent Photos follows a burst of new photos with one scroll at the end of
// the tick that brought them, not one per row.
#include <gtest/gtest.h>

#include <QListView>
#include <QScrollBar>
#include <string>

#include "gui/app/guiapplication.h"
#include "gui/dock/photolist.h"
#include "modeltest.h"

namespace {

TEST(PhotoList, ABurstOfPhotosScrollsOnceAtTheEndOfTheTick) {
  modeltest::icons icons;
  modeltest::gridfixture g;
  modeltest::started_app started;
  PhotoList list;
  list.resize(200, 200);
  list.show();
  QListView* view = list.list();
  int moves = 0;
  QObject::connect(view->verticalScrollBar(), &QScrollBar::valueChanged, [&] { ++moves; });
  for (int i = 0; i < 100; ++i) g.photo("burst" + std::to_string(i), nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  ASSERT_EQ(list.model().rowCount(), 100);
  // No events between: the application's own timer would end a tick.
  EXPECT_EQ(moves, 0) << "the list scrolled before the tick ended";
  Q_EMIT started.app().tickEnd();
  EXPECT_EQ(moves, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
  EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
  // A tick without new rows leaves the list where the person put it.
  view->verticalScrollBar()->setValue(0);
  Q_EMIT started.app().tickEnd();
  EXPECT_EQ(view->verticalScrollBar()->value(), 0);
}

}  // namespace
