// The Cameras tab over a real grid: its proxy under the model tester while
// cameras arrive and change, the selection label, the header kept through
// the options file (and bytes that do not restore), and the property editor:
// opened only on purpose, filled once, a pick posting one SetProperty, and
// Escape ending the edit with nothing sent.
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <memory>
#include <vector>

#include "gui/app/guiapplication.h"
#include "gui/model/cameragridmodel.h"
#include "gui/model/cameragroupsmodel.h"
#include "gui/tab/cameradbdelegate.h"
#include "gui/tab/cameradbwidget.h"
#include "tabtest.h"
#include "tl/camera/camerametadata.h"
#include "tl/grid/gridmsg.h"
#include "tltest.h"

namespace {

constexpr int COLUMN_UsbRate = 8;
constexpr int COLUMN_ISO = 13;

class CamerasTab : public tabtest::TabTest {
 protected:
  tl::gridcamera_t* iso_camera(const std::string& key, tl::camerastatus_t status) {
    tl::gridcamera_t* c = g.camera(key, status, g.local());
    tl::cameraproperty_t& iso = c->camera.properties[tl::CAMERAPROPERTYTYPE_ISO];
    for (const char* v : {"100", "200", "400"}) tl::stringarray_append(iso.range, v);
    tl::string_set(iso.value, "200");
    iso.is_writeable = true;
    tl::string_set(c->camera.serial_number, ("SN-" + key).c_str());
    g.updated(c, tl::CAMERAUPDATEFLAG_All);
    return c;
  }
  QComboBox* open_editor(CameraDBWidget& w, int row) {
    QTableView* t = w.table();
    t->setCurrentIndex(t->model()->index(row, COLUMN_ISO));
    QTest::keyClick(t, Qt::Key_F2);
    return t->viewport()->findChild<QComboBox*>();
  }
};

}  // namespace

TEST_F(CamerasTab, ProxyUnderTheTesterAndTheSelectionLabel) {
  CameraDBWidget w(nullptr);
  testers.watch(w.table()->model());
  QLabel* label = w.findChild<QLabel*>(QStringLiteral("labelSelection"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text().toStdString(), "0 cameras, 0 selected");
  tl::gridcamera_t* a = iso_camera("A", tl::CAMERASTATUS_Ready);
  EXPECT_EQ(label->text().toStdString(), "1 camera, 0 selected");
  iso_camera("B", tl::CAMERASTATUS_Disconnected);
  g.camera("C", tl::CAMERASTATUS_Absent, g.local());
  EXPECT_EQ(label->text().toStdString(), "2 cameras, 0 selected") << "absent cameras are hidden";
  a->camera.status = tl::CAMERASTATUS_Error;
  g.updated(a, tl::CAMERAUPDATEFLAG_Status);
  w.table()->selectAll();
  EXPECT_EQ(label->text().toStdString(), "2 cameras, 2 selected");
  // Sorted by serial at first.
  EXPECT_EQ(w.table()->horizontalHeader()->sortIndicatorSection(), 6);
  EXPECT_EQ(modeltest::cell(*w.table()->model(), 0, 6), "SN-A");
}

// Filtered by group B: a new group name elsewhere keeps B; once B is gone,
// every camera shows again and the log says why.
TEST_F(CamerasTab, FilterByGroupStaysWhileTheGroupNamesChange) {
  auto set_group = [&](tl::gridcamera_t* c, const char* group) {
    tl::camerametadatarecord_set_group(c->camera.metadata, gridtest::text(group));
    g.updated(c, tl::CAMERAUPDATEFLAG_Metadata);
    app.app().getCameraGroupsModel()->cameraGroupsUpdated();
  };
  tl::gridcamera_t* a = iso_camera("A", tl::CAMERASTATUS_Ready);
  tl::gridcamera_t* b = iso_camera("B", tl::CAMERASTATUS_Ready);
  tl::gridcamera_t* c = iso_camera("C", tl::CAMERASTATUS_Ready);
  set_group(a, "A");
  set_group(b, "B");
  CameraDBWidget w(nullptr);
  QComboBox* groups = w.findChild<QComboBox*>(QStringLiteral("comboCameraGroup"));
  QCheckBox* filter = w.findChild<QCheckBox*>(QStringLiteral("checkFilterByGroup"));
  ASSERT_TRUE(groups && filter);
  groups->setCurrentIndex(groups->findText(QStringLiteral("B")));
  filter->click();
  ASSERT_EQ(w.table()->model()->rowCount(), 1);

  set_group(c, "C");
  EXPECT_EQ(groups->currentText(), QStringLiteral("B"));
  EXPECT_EQ(w.table()->model()->rowCount(), 1);
  EXPECT_EQ(model_record<tl::gridcamera_t>(w.table()->model()->index(0, 0)), b);

  tltest::log_capture log;
  set_group(b, "Z");
  EXPECT_TRUE(log.contains("the camera group \"B\""));
  EXPECT_FALSE(filter->isChecked());
  EXPECT_EQ(w.table()->model()->rowCount(), 3);
}

// Hidden by a click, moved and resized, saved to the options file, read back
// into a fresh record and rebuilt: the same layout.
TEST_F(CamerasTab, HeaderSurvivesTheOptionsFile) {
  iso_camera("A", tl::CAMERASTATUS_Ready);
  int moved_to = 0, width = 0;
  {
    CameraDBWidget w(nullptr);
    QAction* usb = w.columnsMenu()->actions()[COLUMN_UsbRate];
    ASSERT_EQ(usb->text().toStdString(), "USB Rate");
    ASSERT_TRUE(usb->isChecked());
    usb->trigger();
    QHeaderView* h = w.table()->horizontalHeader();
    EXPECT_TRUE(h->isSectionHidden(COLUMN_UsbRate));
    EXPECT_FALSE(tl::buffer_is_empty(options().cameradbState)) << "saved at once";
    h->moveSection(h->visualIndex(1), 5);
    h->resizeSection(3, 217);
    moved_to = h->visualIndex(1);
    width = h->sectionSize(3);
  }
  ASSERT_TRUE(options_save(options()));
  options_t fresh;
  options_init(fresh);
  tl::filename_set(fresh.optionsFile, options().optionsFile);
  options_reset(fresh);
  options_load(fresh);
  EXPECT_EQ(tltest::bytes_of(fresh.cameradbState), tltest::bytes_of(options().cameradbState));
  tl::buffer_clear(options().cameradbState);
  tl::buffer_set(options().cameradbState, fresh.cameradbState);
  options_term(fresh);
  CameraDBWidget again(nullptr);
  QHeaderView* h = again.table()->horizontalHeader();
  EXPECT_TRUE(h->isSectionHidden(COLUMN_UsbRate));
  EXPECT_FALSE(again.columnsMenu()->actions()[COLUMN_UsbRate]->isChecked());
  EXPECT_TRUE(again.columnsMenu()->actions()[COLUMN_UsbRate + 1]->isChecked());
  EXPECT_EQ(h->visualIndex(1), moved_to);
  EXPECT_EQ(h->sectionSize(3), width);
}

TEST_F(CamerasTab, HeaderBytesThatDoNotRestoreGiveTheDefaultAndAWarning) {
  const char garbage[] = "\x00\x00\x00\xff not a header";
  tl::buffer_set(options().cameradbState, garbage, sizeof(garbage));
  tltest::log_capture log;
  CameraDBWidget w(nullptr);
  QHeaderView* h = w.table()->horizontalHeader();
  for (int i = 0; i < CameraGridModel::NUM_COLUMNS; ++i) {
    EXPECT_FALSE(h->isSectionHidden(i)) << i;
    EXPECT_EQ(h->visualIndex(i), i);
  }
  EXPECT_TRUE(log.contains("cameradbState")) << "the Warning names the key";
}

// F2 opens the list; arrow keys never do. A pick by keys sends one
// SetProperty and leaves the cell as the camera last reported it.
TEST_F(CamerasTab, PropertyEditorOpensOnPurposeAndPicksOnce) {
  tl::gridcamera_t* c = iso_camera("A", tl::CAMERASTATUS_Ready);
  CameraDBWidget w(nullptr);
  w.resize(900, 400);
  w.show();
  QTableView* t = w.table();
  EXPECT_EQ(t->editTriggers(), QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  t->setFocus();
  t->setCurrentIndex(t->model()->index(0, COLUMN_ISO));
  QTest::keyClick(t, Qt::Key_Down);
  QTest::keyClick(t, Qt::Key_Up);
  QTest::keyClick(t, Qt::Key_Right);
  EXPECT_EQ(t->viewport()->findChild<QComboBox*>(), nullptr) << "arrow keys open no editor";

  QComboBox* combo = open_editor(w, 0);
  ASSERT_NE(combo, nullptr);
  EXPECT_TRUE(combo->isEnabled());
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->currentText().toStdString(), "200");
  // The camera reports a new range while the list is open: the list stays.
  tl::stringarray_append(c->camera.properties[tl::CAMERAPROPERTYTYPE_ISO].range, "800");
  g.updated(c, tl::CAMERAUPDATEFLAG_PropertyRange | tl::CAMERAUPDATEFLAG_PropertyValue);
  EXPECT_EQ(combo->count(), 3);
  ASSERT_TRUE(desktoptest::wait_for([&] { return combo->view()->isVisible(); }, 10));
  QTest::keyClick(combo->view(), Qt::Key_Down);
  QTest::keyClick(combo->view(), Qt::Key_Return);
  desktoptest::process_events();
  const std::vector<gridtest::message_t> sets = g.received(tl::GRIDMSG_SetProperty);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_EQ(gridtest::str_field(sets[0].data(), tl::CAMERAFIELD_CameraPropertyValue), "400");
  EXPECT_EQ(modeltest::cell(*t->model(), 0, COLUMN_ISO), "200") << "the cell follows the camera, not the pick";
  EXPECT_EQ(t->viewport()->findChild<QComboBox*>(), nullptr) << "the pick closed the editor";
}

// Escape closes the list and with it the edit: the keys after it move
// between rows and send nothing, whichever key it is.
TEST_F(CamerasTab, EscapeEndsThePropertyEditAndTheNextKeysSendNothing) {
  for (const char* key : {"A", "B", "C"}) iso_camera(key, tl::CAMERASTATUS_Ready);
  CameraDBWidget w(nullptr);
  w.resize(900, 400);
  w.show();
  QApplication::setActiveWindow(&w);
  QTableView* t = w.table();
  // Where each key leaves the current cell, from row 1's ISO cell.
  struct row_t {
    Qt::Key key;
    int row, column;
  };
  const int last = CameraGridModel::NUM_COLUMNS - 1;
  const std::vector<row_t> table = {
      {Qt::Key_Down, 2, COLUMN_ISO}, {Qt::Key_Up, 0, COLUMN_ISO}, {Qt::Key_Home, 1, 0}, {Qt::Key_End, 1, last}};
  for (const row_t& row : table) {
    SCOPED_TRACE(QKeySequence(row.key).toString().toStdString());
    t->setFocus();
    QPointer<QComboBox> combo = open_editor(w, 1);
    ASSERT_NE(combo, nullptr);
    ASSERT_TRUE(desktoptest::wait_for([&] { return combo->view()->isVisible(); }, 10));
    // Escape on the open list: the list (its own window) closes itself.
    QTest::keyClick(combo->view()->window(), Qt::Key_Escape);
    desktoptest::process_events();
    // The key goes where the focus is: to an editor still open, else the table.
    QComboBox* left = t->viewport()->findChild<QComboBox*>();
    QTest::keyClick(left ? static_cast<QWidget*>(left) : t, row.key);
    desktoptest::process_events();
    EXPECT_TRUE(g.received(tl::GRIDMSG_SetProperty).empty());
    EXPECT_EQ(t->viewport()->findChild<QComboBox*>(), nullptr) << "no editor after Escape";
    EXPECT_EQ(t->currentIndex().row(), row.row);
    EXPECT_EQ(t->currentIndex().column(), row.column);
  }
}

// An editor for a camera that went away is empty and disabled; a value
// outside the range leaves no current item.
TEST_F(CamerasTab, EditorForADisconnectedCameraIsEmptyAndDisabled) {
  tl::gridcamera_t* on = iso_camera("A", tl::CAMERASTATUS_Ready);
  tl::gridcamera_t* off = iso_camera("B", tl::CAMERASTATUS_Disconnected);
  tl::string_set(on->camera.properties[tl::CAMERAPROPERTYTYPE_ISO].value, "3200");
  g.updated(on, tl::CAMERAUPDATEFLAG_PropertyValue);
  CameraDBWidget w(nullptr);
  CameraDBDelegate delegate(nullptr);
  QAbstractItemModel* m = w.table()->model();
  for (int row = 0; row < 2; ++row) {
    const QModelIndex index = m->index(row, COLUMN_ISO);
    const bool connected = model_record<tl::gridcamera_t>(index.sibling(row, 0)) == on;
    std::unique_ptr<QWidget> editor(delegate.createEditor(w.table()->viewport(), QStyleOptionViewItem(), index));
    QComboBox* combo = qobject_cast<QComboBox*>(editor.get());
    ASSERT_NE(combo, nullptr);
    delegate.setEditorData(combo, index);
    combo->hidePopup();
    if (connected) {
      EXPECT_EQ(combo->count(), 3);
      EXPECT_EQ(combo->currentIndex(), -1);
    } else {
      EXPECT_EQ(combo->count(), 0);
      EXPECT_FALSE(combo->isEnabled());
    }
  }
  (void)off;
}

// A menu button whose menu ran a command is not left lit: the menu had the
// mouse, so the buttons never heard it leave; each is drawn as not under
// the mouse once the menu is gone, unless the mouse is on it.
TEST_F(CamerasTab, NoMenuButtonStaysLitAfterItsCommand) {
  CameraDBWidget w(nullptr);
  w.resize(800, 400);
  w.move(300, 300);
  w.show();
  std::vector<QPushButton*> buttons;
  for (const char* name : {"buttonCamera", "buttonFormat", "buttonClocks"}) {
    QPushButton* b = w.findChild<QPushButton*>(QLatin1String(name));
    ASSERT_NE(b, nullptr) << name;
    ASSERT_NE(b->menu(), nullptr) << name;
    buttons.push_back(b);
  }
  // Each button's menu opened in turn, the last one's command run.
  for (QPushButton* b : buttons) b->setAttribute(Qt::WA_UnderMouse, true);
  QMenu* clocks = buttons.back()->menu();
  clocks->popup(buttons.back()->mapToGlobal(QPoint(0, buttons.back()->height())));
  ASSERT_TRUE(desktoptest::wait_for([&] { return clocks->isVisible(); }));
  ASSERT_FALSE(clocks->actions().isEmpty());
  clocks->actions().first()->trigger();
  clocks->hide();
  auto lit = [&](QPushButton* b) {
    return b->testAttribute(Qt::WA_UnderMouse) && !b->rect().contains(b->mapFromGlobal(QCursor::pos()));
  };
  EXPECT_TRUE(desktoptest::wait_for([&] { return std::none_of(buttons.begin(), buttons.end(), lit); }));
}
