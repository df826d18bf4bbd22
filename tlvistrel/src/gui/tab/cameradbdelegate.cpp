#include "gui/tab/cameradbdelegate.h"

#include <QComboBox>

#include "gui/base/guicontext.h"
#include "gui/base/modelroles.h"
#include "gui/model/cameragridmodel.h"
#include "platformhelpers.h"
#include "tl/grid/grid.h"

namespace {
bool is_property_column(int column) {
  return column >= CameraGridModel::FIRST_PROPERTY_COLUMN && column <= CameraGridModel::LAST_PROPERTY_COLUMN;
}
}  // namespace

CameraDBDelegate::CameraDBDelegate(QObject* parent) : QStyledItemDelegate(parent), m_loadEditorData(true) {}

QWidget* CameraDBDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
  m_loadEditorData = true;
  if (!is_property_column(index.column())) return QStyledItemDelegate::createEditor(parent, option, index);
  QComboBox* combo = new QComboBox(parent);
  combo->setAccessibleName(index.model()->headerData(index.column(), Qt::Horizontal).toString());
  connect(combo, QOverload<int>::of(&QComboBox::activated), this, &CameraDBDelegate::closeWidgetEditor);
  return combo;
}

void CameraDBDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  // Filled once per editor: the model refreshes rows while the user chooses.
  if (!m_loadEditorData) return;
  m_loadEditorData = false;
  tl::gridcamera_t* camera = model_record<tl::gridcamera_t>(index.sibling(index.row(), 0));
  if (!camera) return;
  QComboBox* combo = qobject_cast<QComboBox*>(editor);
  if (!is_property_column(index.column()) || !combo) {
    QStyledItemDelegate::setEditorData(editor, index);
    return;
  }
  combo->clear();
  if (!tl::grid_is_connected(camera)) {
    combo->setEnabled(false);
    return;
  }
  const tl::cameraproperty_t& p = camera->camera.properties[CameraGridModel::columnProperty(index.column())];
  for (size_t i = 0; i < tl::stringarray_size(p.range); ++i)
    combo->addItem(to_QString(tl::stringarray_get(p.range, i)));
  combo->setCurrentIndex(combo->findText(to_QString(p.value), Qt::MatchExactly | Qt::MatchCaseSensitive));
  combo->setEnabled(p.is_writeable);
  combo->showPopup();
}

void CameraDBDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
  QComboBox* combo = qobject_cast<QComboBox*>(editor);
  if (is_property_column(index.column()) && combo) {
    model->setData(index, combo->currentText(), Qt::EditRole);
    return;
  }
  QStyledItemDelegate::setModelData(editor, model, index);
}

void CameraDBDelegate::closeWidgetEditor() {
  QWidget* editor = qobject_cast<QWidget*>(sender());
  Q_EMIT commitData(editor);
  Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
}
