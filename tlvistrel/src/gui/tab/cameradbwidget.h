// CameraDBWidget: the Cameras tab: every camera the grid knows in one
// sortable, filterable table (its own filter, selection and Actions), the
// camera menu for the selected rows, card formatting, the cameras' clocks and
// a new detection. The header's layout is kept in the option cameradbState:
// written after every Show Columns change and when the widget goes.
// Main thread only.
#pragma once

#include <QWidget>

#include "gui/model/filteredcameramodel.h"
#include "gui/model/filterednodemodel.h"
#include "gui/tab/tabtable.h"

class Actions;
class CameraDBDelegate;
class CameraMenu;
class QMenu;
class QTableView;
namespace Ui {
class CameraDBWidget;
}

class CameraDBWidget : public QWidget {
  Q_OBJECT

 public:
  explicit CameraDBWidget(QWidget* parent);
  ~CameraDBWidget() override;
  CameraDBWidget(const CameraDBWidget&) = delete;
  CameraDBWidget& operator=(const CameraDBWidget&) = delete;

  QTableView* table() const { return m_table.table(); }
  FilteredCameraModel& filter() { return m_cameras; }
  Actions* actions() const { return m_actions; }
  QMenu* columnsMenu() const { return m_table.columnsMenu(); }

 private:
  // The constructor's steps, in this order.
  void buildLayout();
  void buildTable();
  void buildMenus();
  void connectTable();
  void buildFilters();

  Ui::CameraDBWidget* m_ui;
  FilteredCameraModel m_cameras;
  FilteredNodeModel m_nodes;
  TabTable m_table;
  Actions* m_actions;
  CameraDBDelegate* m_delegate;
  CameraMenu* m_menu;
  QMenu* m_clocksMenu;
  QMenu* m_formatMenu;
};
