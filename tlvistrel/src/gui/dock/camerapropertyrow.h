// CameraPropertyRow: one property row of the camera controls: a combo box of
// the values the anchor camera allows, in the camera's order, with its
// current value selected, and for four properties a decrement and an
// increment button. The row keeps copies of the camera's value and list
// versions so that a refresh of an unchanged camera writes nothing; a
// different camera (versions carry their camera's id) always refills it.
//
// The row only shows: choosing a value goes to the app-wide Actions, and the
// displayed value follows when the camera reports it. After such a request
// the row forgets its value copy, so that a value the camera refused is put
// back by the next anchor update. Main thread only.
#pragma once

#include "tl/camera/cameraenums.h"
#include "tl/core/version.h"

class QComboBox;
class QPushButton;
class QWidget;
namespace tl {
struct gridcamera_t;
}

class CameraPropertyRow {
 public:
  CameraPropertyRow();
  ~CameraPropertyRow();
  CameraPropertyRow(const CameraPropertyRow&) = delete;
  CameraPropertyRow& operator=(const CameraPropertyRow&) = delete;

  // The row's widgets (the form's, not owned); no step buttons: null.
  void set(tl::camerapropertytype_t type, QWidget* label, QComboBox* combo, QPushButton* decrement,
           QPushButton* increment);
  // Shows the connected anchor camera's property, or, for null, nothing (the
  // combo emptied and every control disabled, the copies forgotten).
  void update(const tl::gridcamera_t* connected);
  // The value copy forgotten: the next update selects the camera's value again.
  void forgetValue();

  tl::camerapropertytype_t type() const { return m_type; }
  QWidget* label() const { return m_label; }
  QComboBox* combo() const { return m_combo; }
  QPushButton* decrement() const { return m_decrement; }
  QPushButton* increment() const { return m_increment; }

 private:
  tl::camerapropertytype_t m_type;
  QWidget* m_label;  // a label, or the group box whose title names the row
  QComboBox* m_combo;
  QPushButton* m_decrement;
  QPushButton* m_increment;
  tl::version_t m_valueVersion;
  tl::version_t m_listVersion;
};
