// PhotoDBWidget: the Photos tab: every photo of the session the grid knows,
// on any computer, in one sortable, filterable table (its own filter,
// selection and Actions), with the photo menu and the commands for the
// selected or all photos: browse, delete, hide, download, restore, transfer.
// Activating any cell of a row views or downloads its photo; the rows
// selected are the application-wide photo selection too. The header's layout is kept in the option photodbState (first
// start: the "Name and location" column hidden). Main thread only.
#pragma once

#include <QWidget>

#include "gui/model/filteredphotomodel.h"
#include "gui/tab/tabtable.h"

class Actions;
class PhotoMenu;
class QMenu;
class QTableView;
namespace Ui {
class PhotoDBWidget;
}

class PhotoDBWidget : public QWidget {
  Q_OBJECT

 public:
  explicit PhotoDBWidget(QWidget* parent);
  ~PhotoDBWidget() override;
  PhotoDBWidget(const PhotoDBWidget&) = delete;
  PhotoDBWidget& operator=(const PhotoDBWidget&) = delete;

  QTableView* table() const { return m_table.table(); }
  FilteredPhotoModel& filter() { return m_photos; }
  Actions* actions() const { return m_actions; }
  QMenu* columnsMenu() const { return m_table.columnsMenu(); }

 private:
  // The constructor's steps, in this order.
  void buildLayout();
  void buildTable();
  void buildMenus();
  void connectTable();
  void startFilter();

  Ui::PhotoDBWidget* m_ui;
  FilteredPhotoModel m_photos;
  TabTable m_table;
  Actions* m_actions;
  PhotoMenu* m_menu;
};
