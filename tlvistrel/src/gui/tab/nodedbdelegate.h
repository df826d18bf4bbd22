// NodeDBDelegate: the node table's default editors, each filled once when it
// opens, so a refresh of the row leaves the text the user is typing.
// Main thread only.
#pragma once

#include <QStyledItemDelegate>

class NodeDBDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit NodeDBDelegate(QObject* parent);

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void setEditorData(QWidget* editor, const QModelIndex& index) const override;

 private:
  mutable bool m_loadEditorData;
};
