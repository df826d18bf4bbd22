// The photo menu over a real grid: its items, the enabled states by
// selection and photo state (one menu opened after each in turn), and the
// ways it opens.
#include <gtest/gtest.h>

#include <QTableView>
#include <QTest>
#include <string>
#include <vector>

#include "gui/menu/photomenu.h"
#include "gui/model/photogridmodel.h"
#include "gui/shell/actions.h"
#include "modeltest.h"

using modeltest::enabled_items;
using strings = std::vector<std::string>;

namespace {

// Each test gets a new fixture, so no photo or selection carries over from one test to the next.
// The members are built in declaration order and destroyed in reverse: the grid exists before the
// actions that select its photos and outlives them. The tests never name the icons; that member is
// there for its lifetime alone.
class PhotoMenuTest : public ::testing::Test {
 protected:
  modeltest::icons icons;
  modeltest::gridfixture g;
  modeltest::testers testers;
  Actions actions;
};

// A rollback goes back to before one photo: not for several.
const strings k_photomenu_several = {
    "Download", "Transfer", "Reshoot with same name", "Recompute name", "Scan for barcode", "Hide", "Unhide", "Delete"};

}  // namespace

// The table follows the menu's own order, since entry i is compared with row i. Text and icon are
// checked together because Hide and Unhide share one icon, as do Delete and Delete and Rollback,
// so the icon alone would not tell a swapped pair.
TEST_F(PhotoMenuTest, Items) {
  PhotoMenu menu(&actions, nullptr);
  const char* const items[][2] = {
      {"Download", "icons:/icons/svg/drive-download.svg"},
      {"Transfer", "icons:/icons/svg/computer-network.svg"},
      {"Reshoot with same name", "icons:/icons/svg/camera.svg"},
      {"View", "icons:/icons/svg/image--arrow.svg"},
      {"Rename", "icons:/icons/svg/edit-signiture.svg"},
      {"Recompute name", "icons:/icons/svg/edit-image-center.svg"},
      {"Scan for barcode", "icons:/icons/svg/barcode-2d.svg"},
      {"Hide", "icons:/icons/svg/location_4.svg"},
      {"Unhide", "icons:/icons/svg/location_4.svg"},
      {"Delete", "icons:/icons/svg/cross.svg"},
      {"Delete and Rollback", "icons:/icons/svg/cross.svg"},
      {"Open in editor", "icons:/icons/svg/image--pencil.svg"},
      {"Browse to folder", "icons:/icons/svg/folder-open-image.svg"},
  };
  const QList<QAction*> actual = menu.actions();
  // Stops the test on a wrong count, as the loop below indexes both lists up to 12.
  ASSERT_EQ(actual.size(), 13);
  for (int i = 0; i < 13; ++i) {
    EXPECT_EQ(actual[i]->text().toStdString(), items[i][0]);
    const int entry = modeltest::icon_entry(QVariant(actual[i]->icon()));
    // A negative entry means no known icon was found, and it must not reach the cast to a resource
    // entry below.
    ASSERT_GE(entry, 0) << items[i][0];
    EXPECT_STREQ(resources_path(resourceentry_t(entry)), items[i][1]);
    EXPECT_TRUE(actual[i]->isVisible());
  }
  // Nothing has been selected and the menu has not been opened yet, so every entry starts
  // disabled.
  EXPECT_TRUE(enabled_items(menu).empty());
}

// Each selection in turn on one menu; a location the table does not list
// (Unknown) counts as gone rather than keeping the last photo's states.
TEST_F(PhotoMenuTest, EnabledStatesBySelectionAndState) {
  PhotoMenu menu(&actions, nullptr);
  tl::gridphoto_t* card = g.photo("card", nullptr, tl::PHOTOLOCATION_Camera, false);
  tl::gridphoto_t* card_movie = g.photo("cardmovie", nullptr, tl::PHOTOLOCATION_Camera, false);
  card_movie->photo.is_image = false;
  tl::gridphoto_t* here = g.photo("here", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  tl::gridphoto_t* here_movie = g.photo("heremovie", nullptr, tl::PHOTOLOCATION_LocalDisk, true);
  here_movie->photo.is_image = false;
  // Same location as the photo saved here; only the last argument differs. That alone swaps View,
  // Scan for barcode, Open in editor and Browse to folder for Transfer.
  tl::gridphoto_t* peer = g.photo("peer", nullptr, tl::PHOTOLOCATION_LocalDisk, false);
  tl::gridphoto_t* gone = g.photo("gone", nullptr, tl::PHOTOLOCATION_Deleted, false);
  gone->photo.is_hidden = true;
  tl::gridphoto_t* orphan = g.photo("orphan", nullptr, tl::PHOTOLOCATION_Orphaned, false);
  // Passed true like the saved photo, yet its row expects only Hide: the location decides before
  // the saved flag can enable anything.
  tl::gridphoto_t* unknown = g.photo("unknown", nullptr, tl::PHOTOLOCATION_Unknown, true);
  // A deleted, hidden photo is put first on purpose. Alone it offers only Unhide, but the pair
  // offers the full list for several, with both Hide and Unhide, so that list does not depend on
  // the state of the photos in it.
  modeltest::rows<tl::gridphoto_t> two({gone, here});
  struct row_t {
    const char* name;
    std::function<void()> select;
    strings enabled;
  };
  // The order of the rows matters, because one menu serves them all. The unknown photo comes
  // straight after the saved one, which enables ten entries, so a state left over from it would
  // show up as an extra item. The empty selection follows the one of several for the same reason.
  const std::vector<row_t> table = {
      {"saved here",
       [&] { actions.selectPhoto(here); },
       {"Reshoot with same name", "View", "Rename", "Recompute name", "Scan for barcode", "Hide", "Delete",
        "Delete and Rollback", "Open in editor", "Browse to folder"}},
      {"unknown after a saved one", [&] { actions.selectPhoto(unknown); }, {"Hide"}},
      {"on the card",
       [&] { actions.selectPhoto(card); },
       {"Download", "Reshoot with same name", "Rename", "Recompute name", "Hide", "Delete", "Delete and Rollback"}},
      {"a video on the card",
       [&] { actions.selectPhoto(card_movie); },
       {"Download", "Rename", "Recompute name", "Hide", "Delete", "Delete and Rollback"}},
      {"on another computer's disk",
       [&] { actions.selectPhoto(peer); },
       {"Transfer", "Reshoot with same name", "Rename", "Recompute name", "Hide", "Delete", "Delete and Rollback"}},
      {"a saved video",
       [&] { actions.selectPhoto(here_movie); },
       {"Rename", "Recompute name", "Hide", "Delete", "Delete and Rollback", "Open in editor", "Browse to folder"}},
      {"hidden and deleted", [&] { actions.selectPhoto(gone); }, {"Unhide"}},
      {"orphaned", [&] { actions.selectPhoto(orphan); }, {"Hide"}},
      {"several", [&] { actions.selectPhotoList(two.indexes()); }, k_photomenu_several},
      {"no photo", [&] { actions.selectPhotoList({}); }, {}},
  };
  for (const row_t& row : table) {
    SCOPED_TRACE(row.name);
    row.select();
    // Emitting the signal by hand works the states out again without opening a popup. The
    // comparison below is of ordered lists, so the expected names must be in menu order.
    Q_EMIT menu.aboutToShow();
    EXPECT_EQ(enabled_items(menu), row.enabled);
  }
  // The same photo hidden between two openings.
  actions.selectPhoto(card);
  Q_EMIT menu.aboutToShow();
  // The record changes with no new selection, so only the next opening can notice it. Hide gives
  // way to Unhide and the other six entries stay as they were.
  card->photo.is_hidden = true;
  Q_EMIT menu.aboutToShow();
  EXPECT_EQ(enabled_items(menu), (strings{"Download", "Reshoot with same name", "Rename", "Recompute name", "Unhide",
                                          "Delete", "Delete and Rollback"}));
}

// From a table and from the scene.
TEST_F(PhotoMenuTest, OpenedFromATableAndTheScene) {
  // The model is built before the photos, so their rows reach it while it is being watched.
  PhotoGridModel model;
  testers.watch(&model);
  tl::gridphoto_t* a = g.photo("a", nullptr, tl::PHOTOLOCATION_Camera, false);
  tl::gridphoto_t* b = g.photo("b", nullptr, tl::PHOTOLOCATION_Camera, false);
  QTableView view;
  view.setModel(&model);
  view.setSelectionBehavior(QAbstractItemView::SelectRows);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  PhotoMenu menu(&actions, &view);
  QObject::connect(&view, &QWidget::customContextMenuRequested, &menu, &PhotoMenu::popupFromTable);
  view.selectAll();
  // The signal is emitted directly, so the view needs no custom context menu policy here.
  Q_EMIT view.customContextMenuRequested(QPoint(10, 10));
  EXPECT_TRUE(menu.isVisible());
  EXPECT_EQ(actions.photoSelection().mode, tl::PHOTOSELECTION_Multiple);
  // With both rows selected, the current photo is the first one, a.
  EXPECT_EQ(actions.photo(), a);
  EXPECT_EQ(enabled_items(menu), k_photomenu_several);
  // Hidden first, so that the next visibility check can only pass through the second opening.
  menu.hide();
  // The table still has both rows selected, but the photo passed in wins: the selection becomes b
  // alone. This call takes a global position, while the table's signal carries one in the view's
  // coordinates.
  menu.popupForPhoto(b, view.mapToGlobal(QPoint(4, 4)));
  EXPECT_TRUE(menu.isVisible());
  EXPECT_EQ(actions.photo(), b);
  EXPECT_EQ(actions.photoSelection().mode, tl::PHOTOSELECTION_Single);
  menu.hide();
}
