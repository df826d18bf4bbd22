// What a screen reader is told: the tables, the icon-only buttons and the
// status label carry names, and each editor is named by its label, as Qt's
// accessibility layer (the one its AT-SPI bridge reads) reports them.
#include <QAccessible>
#include <QTableView>

#include "gui/app/mainwindow.h"
#include "gui/dialog/optionsdialog.h"
#include "gui/dialog/warningdialog.h"
#include "gui/tab/mainwidget.h"
#include "tabtest.h"

namespace {

using Accessibility = tabtest::TabTest;

// A combo box's name is its value on Linux: its label comes as a relation.
std::string accessible_name(QWidget* w) {
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  if (!a) return "<no interface>";
  if (a->role() == QAccessible::ComboBox) {
    for (const auto& relation : a->relations(QAccessible::Label))
      return relation.first->text(QAccessible::Name).toStdString();
    return a->text(QAccessible::Description).toStdString();
  }
  return a->text(QAccessible::Name).toStdString();
}

}  // namespace

TEST_F(Accessibility, EveryNamedThingHasItsName) {
  MainWidget centre(nullptr);
  OptionsDialog options(nullptr);
  WarningDialog warning(nullptr);
  struct row_t {
    QWidget* root;
    const char* parent;  // an object the widget is found under, or null for the root
    const char* object;
    const char* name;  // what the reader says, or the start of it
  };
  const row_t rows[] = {
      {&centre, "CameraDBWidget", "table", "Cameras"},
      {&centre, "PhotoDBWidget", "table", "Photos"},
      {&centre, "NodeDBWidget", "table", "Nodes"},
      {&centre, "CameraDBWidget", "buttonRefresh", "Refresh information in table"},
      {&centre, "PhotoDBWidget", "buttonRefresh", "Refresh information in table"},
      {&centre, "NodeDBWidget", "buttonRefresh", "Refresh information in table"},
      {&centre, "CameraDBWidget", "comboNode", "Node"},
      {&centre, "CameraDBWidget", "comboCameraGroup", "Camera group"},
      {&centre, "StatusBarWidget", "buttonStatusIcon", "Cameras ready"},
      {&centre, "StatusBarWidget", "buttonBusyIcon", "Busy"},
      {&centre, "StatusBarWidget", "buttonCameraIcon", "Take a photo"},
      {&centre, "StatusBarWidget", "labelStatusText", "Ready"},
      {&centre, "NodeDBWidget", "label_statusIcon", "Network status"},
      {&centre, "NodeDBWidget", "spin_networkPort", "Port:"},
      {&centre, "NodeDBWidget", "combo_NIC", "Interface:"},
      {&centre, "NodeDBWidget", "combo_networkMode", "Network mode:"},
      {&centre, "NodeDBWidget", "text_networkMulticastGroup", "Multicast group:"},
      {&centre, "NodeDBWidget", "spin_nodeTimeout", "Node timeout:"},
      {&options, nullptr, "text_photoPath", "Photo Download Directory"},
      {&options, nullptr, "combo_defaultStorage", "Camera Storage:"},
      {&options, nullptr, "spin_defaultLiveviewFPS", "Live View FPS:"},
      {&options, nullptr, "text_filenameExpression", "Filename Expression:"},
      {&options, nullptr, "text_apiServerEndpoint", "Request/reply server endpoint:"},
      {&options, nullptr, "text_filenameValidation", "Regular Expression:"},
      {&options, nullptr, "text_barcodeCameraFilter", "Camera filter expression"},
      {&warning, nullptr, "label_3", "Warning"},
      {&warning, nullptr, "check_DisablePopup", "Do not show this warning again"},
  };
  for (const row_t& r : rows) {
    QObject* under = r.parent ? r.root->findChild<QObject*>(QLatin1String(r.parent)) : r.root;
    ASSERT_NE(under, nullptr) << r.parent;
    QWidget* w = under->findChild<QWidget*>(QLatin1String(r.object));
    ASSERT_NE(w, nullptr) << r.object;
    const std::string name = accessible_name(w);
    EXPECT_EQ(name.rfind(r.name, 0), 0u) << r.object << " reads \"" << name << "\"";
  }
}

// The camera table's headers and cells reach the reader.
TEST_F(Accessibility, CameraTableReadsHeadersAndCells) {
  tl::gridcamera_t* c = g.camera("A", tl::CAMERASTATUS_Ready, g.local());
  g.rename(c, "Key light");
  g.updated(c, tl::CAMERAUPDATEFLAG_Metadata);
  MainWidget centre(nullptr);
  QTableView* table = centre.findChild<QObject*>(QStringLiteral("CameraDBWidget"))->findChild<QTableView*>("table");
  ASSERT_NE(table, nullptr);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(table);
  ASSERT_NE(a, nullptr);
  QAccessibleTableInterface* t = a->tableInterface();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->rowCount(), 1);
  EXPECT_EQ(t->columnCount(), 29);
  QAccessibleInterface* name = t->cellAt(0, 1);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text(QAccessible::Name).toStdString(), "Key light");
  QAccessibleTableCellInterface* cell = name->tableCellInterface();
  ASSERT_NE(cell, nullptr);
  const QList<QAccessibleInterface*> headers = cell->columnHeaderCells();
  ASSERT_EQ(headers.size(), 1);
  EXPECT_EQ(headers[0]->text(QAccessible::Name).toStdString(), "Name");
  // Qt hands header cells over without keeping them.
  for (QAccessibleInterface* h : headers)
    QAccessible::deleteAccessibleInterface(QAccessible::registerAccessibleInterface(h));
}
