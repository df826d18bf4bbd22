/*
 * Carries the combo's shown text across a reset of its model. One handler runs before the reset,
 * noting the text and blocking the combo; the other looks that text up in the new rows and lifts
 * the block.
 */
#include "gui/model/cameragroupchoice.h"

#include <QAbstractItemModel>
#include <QComboBox>

CameraGroupChoice::CameraGroupChoice(QComboBox* combo) : QObject(combo), m_combo(combo), m_held(false) {
  QAbstractItemModel* model = combo ? combo->model() : nullptr;
  if (!model) return;
  // Connected after the combo's own handlers, so these run around them.
  connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &CameraGroupChoice::aboutToReset);
  connect(model, &QAbstractItemModel::modelReset, this, &CameraGroupChoice::afterReset);
}

void CameraGroupChoice::aboutToReset() {
  if (!m_combo) return;
  m_shown = m_combo->currentIndex() >= 0 ? m_combo->currentText() : QString();
  // A combo already blocked by someone else stays theirs: m_held is then false, and afterReset
  // neither unblocks nor emits.
  m_held = !m_combo->signalsBlocked();
  if (m_held) m_combo->blockSignals(true);
}

void CameraGroupChoice::afterReset() {
  if (!m_combo) return;
  const int found = m_shown.isEmpty() ? -1 : m_combo->findText(m_shown, Qt::MatchExactly | Qt::MatchCaseSensitive);
  m_combo->setCurrentIndex(found);
  if (!m_held) return;
  m_held = false;
  m_combo->blockSignals(false);
  if (m_shown.isEmpty() || found >= 0) return;
  const QString group = m_shown;
  Q_EMIT gone(group);
  if (!m_combo) return;
  // Emitted by hand, since setCurrentIndex ran while signals were blocked.
  Q_EMIT m_combo->currentIndexChanged(-1);
  Q_EMIT m_combo->currentTextChanged(QString());
}
