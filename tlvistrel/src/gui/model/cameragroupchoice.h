// CameraGroupChoice: keeps the group a combo box over the camera groups model
// (CameraGroupsModel) shows while that group exists. The groups model resets
// whenever the set of group names changes, and Qt then makes the first name
// current: the selection or filter that follows the combo would move to
// another group by itself. Through the reset the combo's signals are held;
// afterwards the combo shows the same name again, or, when that group is
// gone, no name, and `gone` names it before the combo's own change signals
// report the empty text. Made after the combo has its model; lives with the
// combo. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QComboBox;

class CameraGroupChoice : public QObject {
  Q_OBJECT

 public:
  explicit CameraGroupChoice(QComboBox* combo);
  CameraGroupChoice(const CameraGroupChoice&) = delete;
  CameraGroupChoice& operator=(const CameraGroupChoice&) = delete;

 Q_SIGNALS:
  // The group the combo showed is no longer among the names.
  void gone(const QString& group);

 private:
  void aboutToReset();
  void afterReset();

  QPointer<QComboBox> m_combo;
  QString m_shown;  // what the combo showed before the reset
  bool m_held;      // the combo's signals are held by this object
};
