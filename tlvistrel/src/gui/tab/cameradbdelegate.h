// CameraDBDelegate: the camera table's editors. A property cell opens a
// drop-down of the values the camera allows, filled once when it opens (a
// refresh of the row while the user chooses leaves it alone) and empty and
// disabled for a camera that is not connected. Any pick, the current value
// included, applies at once and closes the editor; the list closing without
// a pick (Escape, a click away) ends the edit and sends nothing, and so does
// every other way out of the editor. Main thread only.
#pragma once

#include <QStyledItemDelegate>

class CameraDBDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit CameraDBDelegate(QObject* parent);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

 public Q_SLOTS:
  void closeWidgetEditor();

 private:
  mutable bool m_loadEditorData;
};
