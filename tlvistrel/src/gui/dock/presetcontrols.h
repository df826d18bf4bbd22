// PresetControls: the "Camera Presets" panel: the named camera presets by
// name (case-sensitive order), the values of the chosen one, Apply (each
// value a set request for the app-wide Actions' camera selection), Remove
// (after the user confirms; Cancel is the default) and Add (the add-preset
// dialog, made on first use and kept).
//
// Choosing a preset in the list applies it as Apply does, and choosing the
// current one again applies it again; a preset made current from code (an
// added or edited one) is only shown. Main thread only.
#pragma once

#include <QModelIndex>
#include <QVector>
#include <QWidget>

#include "presets.h"

class AddPresetDialog;
class CameraPresetsModel;
class QLabel;
class QSortFilterProxyModel;
namespace Ui {
class PresetControls;
}

class PresetControls : public QWidget {
  Q_OBJECT

 public:
  static constexpr int NUM_FIELDS = 13;

  explicit PresetControls(QWidget* parent = nullptr);
  ~PresetControls() override;

  QLabel* nameLabel(int field) const { return m_names[field]; }
  QLabel* valueLabel(int field) const { return m_values[field]; }
  AddPresetDialog* addPresetDialog() const { return m_dialog; }
  // The preset of the combo's current item, or null.
  camerapreset_t* currentPreset() const;

 public Q_SLOTS:
  void showAddPresetDialog();
  void applyCameraPreset();
  void deleteCameraPreset();
  void activateCameraPreset(int index);
  void updateCameraPreset(int index);
  void updateCameraPresetRow(const QModelIndex& parent, int first, int last);
  void updateCameraPresetData(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles);

 private:
  camerapreset_t* presetAt(int index) const;
  void apply(camerapreset_t* preset);
  void updateButtons();

  Ui::PresetControls* m_ui;
  CameraPresetsModel* m_model;
  QSortFilterProxyModel* m_proxy;
  AddPresetDialog* m_dialog;
  QLabel* m_names[NUM_FIELDS];
  QLabel* m_values[NUM_FIELDS];
};
