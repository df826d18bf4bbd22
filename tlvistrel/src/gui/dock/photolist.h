// PhotoList: the "Recent Photos" panel: every photo of the grid that is
// neither hidden nor deleted (those still on a card included), one line each,
// following new photos to the end (once per tick, however many came in).
// Selecting a downloaded image shows it in the capture display (never in the
// desktop's viewer); activating a photo views it, or downloads it first; the
// right-click menu offers the photo commands. The list keeps a selection of
// its own (its own Actions), apart from the tables and the display, and makes
// it the application-wide photo selection too, the one Run Script passes on.
// Main thread only.
#pragma once

#include <QItemSelection>
#include <QWidget>

#include "gui/model/filteredphotomodel.h"

class Actions;
class PhotoMenu;
class QListView;
namespace Ui {
class PhotoList;
}

class PhotoList : public QWidget {
  Q_OBJECT

 public:
  explicit PhotoList(QWidget* parent = nullptr);
  ~PhotoList() override;

  QListView* list() const;
  Actions* actions() const { return m_actions; }
  PhotoMenu* menu() const { return m_menu; }
  FilteredPhotoModel& model() { return m_model; }

 public Q_SLOTS:
  void handleSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  // Scrolls to the newest photo when rows came in during the tick.
  void handleTickEnd();

 private:
  Ui::PhotoList* m_ui;
  FilteredPhotoModel m_model;
  Actions* m_actions;
  PhotoMenu* m_menu;
  bool m_scrollPending;
};
