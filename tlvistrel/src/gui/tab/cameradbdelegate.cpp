#include "gui/tab/cameradbdelegate.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>

#include "gui/base/guicontext.h"
#include "gui/base/modelroles.h"
#include "gui/model/cameragridmodel.h"
#include "platformhelpers.h"
#include "tl/grid/grid.h"

namespace {

bool is_property_column(int column) {
  return column >= CameraGridModel::FIRST_PROPERTY_COLUMN && column <= CameraGridModel::LAST_PROPERTY_COLUMN;
}

// A property cell's editor, whose list is the whole edit: a pick from it
// applies; the list closing without one (Escape, a click away) ends the
// edit. Keys never choose a value while the list is closed: they belong to
// the table, which moves between rows.
class PropertyCombo : public QComboBox {
 public:
  PropertyCombo(QWidget* parent, CameraDBDelegate* delegate) : QComboBox(parent), m_delegate(delegate) {
    view()->window()->installEventFilter(this);
  }
  bool picked() const { return m_picked; }
  void pick() { m_picked = true; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Hide && watched == view()->window()) {
      // A pick hides the list before it activates: look once it is through.
      QTimer::singleShot(0, this, [this] {
        if (!m_picked && m_delegate) Q_EMIT m_delegate->closeEditor(this, QAbstractItemDelegate::RevertModelCache);
      });
    }
    return QComboBox::eventFilter(watched, event);
  }
  void keyPressEvent(QKeyEvent* event) override {
    if (view()->isVisible())
      QComboBox::keyPressEvent(event);
    else
      event->ignore();
  }
  void wheelEvent(QWheelEvent* event) override {
    if (view()->isVisible())
      QComboBox::wheelEvent(event);
    else
      event->ignore();
  }

 private:
  QPointer<CameraDBDelegate> m_delegate;
  bool m_picked = false;
};

}  // namespace

CameraDBDelegate::CameraDBDelegate(QObject* parent) : QStyledItemDelegate(parent), m_loadEditorData(true) {}

QWidget* CameraDBDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
  m_loadEditorData = true;
  if (!is_property_column(index.column())) return QStyledItemDelegate::createEditor(parent, option, index);
  PropertyCombo* combo = new PropertyCombo(parent, const_cast<CameraDBDelegate*>(this));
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
  PropertyCombo* combo = dynamic_cast<PropertyCombo*>(editor);
  if (is_property_column(index.column()) && combo) {
    // Only a pick sends: the view also commits when the focus leaves or the
    // current row moves, with no choice made.
    if (combo->picked()) model->setData(index, combo->currentText(), Qt::EditRole);
    return;
  }
  QStyledItemDelegate::setModelData(editor, model, index);
}

void CameraDBDelegate::closeWidgetEditor() {
  QWidget* editor = qobject_cast<QWidget*>(sender());
  if (PropertyCombo* combo = dynamic_cast<PropertyCombo*>(editor)) combo->pick();
  Q_EMIT commitData(editor);
  Q_EMIT closeEditor(editor, QAbstractItemDelegate::NoHint);
}
