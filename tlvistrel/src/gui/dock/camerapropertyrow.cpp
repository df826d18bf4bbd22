/*
 * Mirrors one camera property into a combo box and its optional step buttons. set() supplies the
 * widgets, and until it has given a combo, update() does nothing. Each update() with a camera then
 * settles the list, the selected value and the enabled state in that order, two version copies
 * deciding whether the first two are redone.
 */
#include "gui/dock/camerapropertyrow.h"

#include <QComboBox>
#include <QPushButton>

#include "platformhelpers.h"
#include "tl/grid/gridcamera.h"

namespace {

void enable_widget(QWidget* w, bool on) {
  if (w && w->isEnabled() != on) w->setEnabled(on);
}

}  // namespace

CameraPropertyRow::CameraPropertyRow()
    : m_type(tl::CAMERAPROPERTYTYPE_Unknown),
      m_label(nullptr),
      m_combo(nullptr),
      m_decrement(nullptr),
      m_increment(nullptr) {
  tl::version_init(m_valueVersion);
  tl::version_init(m_listVersion);
}

CameraPropertyRow::~CameraPropertyRow() {
  tl::version_term(m_valueVersion);
  tl::version_term(m_listVersion);
}

void CameraPropertyRow::set(tl::camerapropertytype_t type, QWidget* label, QComboBox* combo, QPushButton* decrement,
                            QPushButton* increment) {
  m_type = type;
  m_label = label;
  m_combo = combo;
  m_decrement = decrement;
  m_increment = increment;
}

// The list copy stays, so the next update reselects without rebuilding the items.
void CameraPropertyRow::forgetValue() { tl::version_init(m_valueVersion); }

void CameraPropertyRow::update(const tl::gridcamera_t* connected) {
  // As unsigned, a negative type turns huge, so one comparison guards both ends of the properties
  // index.
  if (!m_combo || unsigned(m_type) >= tl::CAMERA_NUM_PROPERTIES) return;
  if (!connected) {
    if (m_combo->count() > 0) m_combo->clear();
    enable_widget(m_combo, false);
    enable_widget(m_decrement, false);
    enable_widget(m_increment, false);
    // Without this, a camera returning with unchanged versions would leave the emptied combo
    // empty.
    tl::version_init(m_valueVersion);
    tl::version_init(m_listVersion);
    return;
  }
  const tl::cameraproperty_t& p = connected->camera.properties[m_type];
  // The signals stay blocked: refreshing never sends.
  const QSignalBlocker blocker(m_combo);
  if (tl::version_cas(m_listVersion, p.range_version)) {
    m_combo->clear();
    for (size_t i = 0; i < tl::stringarray_size(p.range); ++i)
      m_combo->addItem(to_QString(tl::stringarray_get(p.range, i)));
    // A new list always comes with its value.
    tl::version_init(m_valueVersion);
  }
  if (tl::version_cas(m_valueVersion, p.value_version)) {
    const QString value = to_QString(p.value);
    // With items 100, 200, 400, the value 200 gives index 1; a value not listed keeps -1, which
    // selects nothing.
    int index = -1;
    for (int i = 0; i < m_combo->count() && index < 0; ++i)
      if (m_combo->itemText(i) == value) index = i;
    m_combo->setCurrentIndex(index);
  }
  enable_widget(m_combo, p.is_writeable);
  enable_widget(m_decrement, p.is_writeable);
  enable_widget(m_increment, p.is_writeable);
}
