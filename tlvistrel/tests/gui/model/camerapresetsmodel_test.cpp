// The presets table over the application's presets list: rows by creation,
// the cells, and the removal that is announced while the preset is still
// listed.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <string>
#include <vector>

#include "appcontext.h"
#include "gui/base/modelroles.h"
#include "gui/model/camerapresetsmodel.h"
#include "modeltest.h"
#include "presets.h"

using modeltest::cell;

namespace {

class PresetsModel : public ::testing::Test {
 protected:
  modeltest::testers testers;

  presets_t& presets() {
    appcontext_scope ctx;
    return *appcontext_presets(ctx);
  }
  camerapreset_t* add(const std::string& name) {
    camerapreset_t* p = presets_find(presets(), gridtest::text(name));
    EXPECT_NE(p, nullptr);
    return p;
  }
  void TearDown() override {
    while (presets_num(presets()) > 0) presets_remove(presets(), presets_get(presets(), 0));
  }
};

}  // namespace

// Fourteen columns of the preset's texts, an empty value an empty cell, and
// the record at role 256 under its registered name.
TEST_F(PresetsModel, Cells) {
  camerapreset_t* p = add("Studio");
  tl::string_set(p->aperture, "f/8");
  tl::string_set(p->pixel_shift, "Off");
  CameraPresetsModel model;
  testers.watch(&model);
  EXPECT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.columnCount(), 14);
  EXPECT_EQ(cell(model, 0, 0), "Studio");
  EXPECT_EQ(cell(model, 0, 1), "f/8");
  EXPECT_EQ(cell(model, 0, 3), "");  // ISO left out of the preset
  EXPECT_EQ(cell(model, 0, 13), "Off");
  EXPECT_EQ(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt(), 129);
  const QVariant record = model.data(model.index(0, 0), Qt::UserRole);
  EXPECT_EQ(record.userType(), QMetaType::type("camerapreset_t *"));
  EXPECT_EQ(record.value<camerapreset_t*>(), p);
  const char* headers[] = {"Name",       "Aperture",      "Shutter Speed", "ISO",         "Exposure +/-",
                           "Quality",    "Metering Mode", "White Balance", "Colour Temp", "Focus Mode",
                           "Drive Mode", "Storage",       "Mirror Lockup", "Pixel Shift"};
  for (int s = 0; s < 14; ++s) EXPECT_EQ(model.headerData(s, Qt::Horizontal).toString().toStdString(), headers[s]);
  EXPECT_FALSE(model.headerData(14, Qt::Horizontal).isValid());
  EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
}

// New presets append rows, an update repaints its row, and removing the
// second of three removes row 1, after which the third answers as row 1 --
// also to views that read the model while the removal is announced.
TEST_F(PresetsModel, AddUpdateRemove) {
  CameraPresetsModel model;
  testers.watch(&model);
  QSortFilterProxyModel sorted;  // a view's proxy reading during the removal
  sorted.setSourceModel(&model);
  sorted.setDynamicSortFilter(true);
  sorted.sort(0);
  testers.watch(&sorted);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  add("one");
  add("two");
  camerapreset_t* three = add("three");
  EXPECT_EQ(inserted.count(), 3);
  ASSERT_EQ(model.rowCount(), 3);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  presets_updated(presets(), three);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex(), model.index(2, 0));
  EXPECT_EQ(changed[0][1].toModelIndex(), model.index(2, 13));

  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  std::vector<std::string> seen;  // row 1 as the views see it right after the removal
  QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { seen.push_back(cell(model, 1, 0)); });
  presets_remove(presets(), presets_get(presets(), 1));
  ASSERT_EQ(removed.count(), 1);
  EXPECT_EQ(removed[0][1].toInt(), 1);
  EXPECT_EQ(removed[0][2].toInt(), 1);
  EXPECT_EQ(seen, std::vector<std::string>{"three"});
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(cell(model, 0, 0), "one");
  EXPECT_EQ(cell(model, 1, 0), "three");
  EXPECT_EQ(cell(sorted, 0, 0), "one");
  EXPECT_EQ(cell(sorted, 1, 0), "three");
  // A preset added after the removal is a row again.
  add("four");
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(cell(model, 2, 0), "four");
}
