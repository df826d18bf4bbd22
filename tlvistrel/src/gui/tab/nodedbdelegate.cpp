/*
 * createEditor sets a flag that the first setEditorData clears, so later calls for the same open
 * editor return early; the delegate holds one flag for all its editors.
 */
#include "gui/tab/nodedbdelegate.h"

NodeDBDelegate::NodeDBDelegate(QObject* parent) : QStyledItemDelegate(parent), m_loadEditorData(true) {}

QWidget* NodeDBDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
  m_loadEditorData = true;
  return QStyledItemDelegate::createEditor(parent, option, index);
}

void NodeDBDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (!m_loadEditorData) return;
  m_loadEditorData = false;
  QStyledItemDelegate::setEditorData(editor, index);
}
