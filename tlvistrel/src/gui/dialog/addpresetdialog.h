// AddPresetDialog: saves the current settings of the app-wide anchor camera
// as a named camera preset (presets.h), or replaces the preset of that name
// in its place. Each of the thirteen rows offers only the values the camera
// allows now; an unticked row leaves its property out of the preset. The
// presets panel keeps one and prompts it again and again: the ticks carry
// over from one prompt to the next.
#pragma once

#include <QString>

#include "gui/dialog/dialog.h"
#include "tl/camera/cameraenums.h"

class QCheckBox;
class QComboBox;
namespace Ui {
class AddPresetDialog;
}

constexpr int ADDPRESET_NUM_ROWS = 13;

class AddPresetDialog : public Dialog {
  Q_OBJECT

 public:
  explicit AddPresetDialog(QWidget* parent);
  ~AddPresetDialog() override;

  // Fills the rows from the camera and runs the dialog modally; without a
  // camera it warns and shows nothing.
  void promptForPreset();

  QCheckBox* rowCheck(int row) const { return m_checks[row]; }
  QComboBox* rowCombo(int row) const { return m_combos[row]; }

 public Q_SLOTS:
  void accept() override;
  void validateName(const QString& text);

 private:
  Ui::AddPresetDialog* m_ui;
  QCheckBox* m_checks[ADDPRESET_NUM_ROWS];
  QComboBox* m_combos[ADDPRESET_NUM_ROWS];
};
