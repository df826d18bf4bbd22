/*
 * Builds a form with a tick box and a combo box per preset value, fills it from the connected
 * camera and writes the choices into the app's preset list. The table k_rows ties a row number to
 * its label, camera property and preset field, so the constructor, promptForPreset and accept walk
 * the same rows by index. promptForPreset has to fill the rows before the modal run, because
 * accept reads the combo boxes as they stand. In between, validateName runs on each change of the
 * name and decides whether the Add button can be pressed.
 */
#include "gui/dialog/addpresetdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>

#include "appcontext.h"
#include "gui/base/guicontext.h"
#include "gui/base/prompter.h"
#include "gui/shell/actions.h"
#include "platformhelpers.h"
#include "presets.h"
#include "tl/core/debug.h"
#include "ui_addpresetdialog.h"

namespace {

// The text is marked for translation in the table and translated when the constructor passes it to
// tr. The value is a pointer to member, so accept reaches the field of a given preset with
// preset->*value. A new row needs all three parts and a larger ADDPRESET_NUM_ROWS.
struct presetrow_t {
  const char* text;
  tl::camerapropertytype_t property;
  tl::string_t camerapreset_t::*value;
};

// The order of a preset's values; a preset never holds the program mode.
const presetrow_t k_rows[ADDPRESET_NUM_ROWS] = {
    {QT_TRANSLATE_NOOP("AddPresetDialog", "Aperture"), tl::CAMERAPROPERTYTYPE_Aperture, &camerapreset_t::aperture},
    {QT_TRANSLATE_NOOP("AddPresetDialog", "Shutter Speed"), tl::CAMERAPROPERTYTYPE_ShutterSpeed,
     &camerapreset_t::shutter_speed},
    {QT_TRANSLATE_NOOP("AddPresetDialog", "ISO"), tl::CAMERAPROPERTYTYPE_ISO, &camerapreset_t::iso},
    {QT_TRANSLATE_NOOP("AddPresetDialog", "Exposure +/-"), tl::CAMERAPROPERTYTYPE_Exposure, &camerapreset_t::exposure},
    {QT_TRANSLATE_NOOP("AddPresetDialog", "Quality"), tl::CAMERAPROPERTYTYPE_Quality, &camerapreset_t::quality},
    {QT_TRANSLATE_NOOP("AddPresetDialog", "Metering Mode"), tl::CAMERAPROPERTYTYPE_MeteringMode,
     &camerapreset_t::metering_mode},
    {QT_TRANSLATE_NOOP("AddPresetDialog", "White Balance"), tl::CAMERAPROPERTYTYPE_WhiteBalance,
     &camerapreset_t::white_balance},
    {QT_TRANSLATE_NOOP("AddPresetDialog", "Colour Temp"), tl::CAMERAPROPERTYTYPE_ColourTemperature,
     &camerapreset_t::colour_temp},
    {QT_TRANSLATE_NOOP("AddPresetDialog", "Focus Mode"), tl::CAMERAPROPERTYTYPE_FocusMode, &camerapreset_t::focus_mode},
    {QT_TRANSLATE_NOOP("AddPresetDialog", "Drive Mode"), tl::CAMERAPROPERTYTYPE_DriveMode, &camerapreset_t::drive_mode},
    {QT_TRANSLATE_NOOP("AddPresetDialog", "Storage"), tl::CAMERAPROPERTYTYPE_Storage, &camerapreset_t::storage},
    {QT_TRANSLATE_NOOP("AddPresetDialog", "Mirror Lockup"), tl::CAMERAPROPERTYTYPE_MirrorLockup,
     &camerapreset_t::mirror_lockup},
    {QT_TRANSLATE_NOOP("AddPresetDialog", "Pixel Shift"), tl::CAMERAPROPERTYTYPE_PixelShiftMode,
     &camerapreset_t::pixel_shift},
};

}  // namespace

AddPresetDialog::AddPresetDialog(QWidget* parent)
    : Dialog(parent, QT_TR_NOOP("Add New Camera Preset")), m_ui(new Ui::AddPresetDialog) {
  m_ui->setupUi(this);
  setWindowTitle(tr("Add New Camera Preset"));
  QGridLayout* grid = new QGridLayout;
  for (int row = 0; row < ADDPRESET_NUM_ROWS; ++row) {
    m_combos[row] = new QComboBox;
    m_combos[row]->setEditable(false);
    m_checks[row] = new QCheckBox(tr(k_rows[row].text));
    m_checks[row]->setChecked(false);
    grid->addWidget(m_checks[row], row, 0);
    grid->addWidget(m_combos[row], row, 1);
    connect(m_checks[row], &QCheckBox::toggled, m_combos[row], &QWidget::setEnabled);
  }
  m_ui->groupSettings->setLayout(grid);
  // Rows 0 and 1 are ticked after the connections, so toggled enables their combo boxes. The other
  // boxes are unticked from the start and emit nothing, which is why their combo boxes are
  // disabled by hand.
  m_checks[0]->setChecked(true);
  m_checks[1]->setChecked(true);
  for (int row = 2; row < ADDPRESET_NUM_ROWS; ++row) m_combos[row]->setEnabled(false);
  m_ui->checkReplace->hide();
  connect(m_ui->textName, &QLineEdit::textChanged, this, &AddPresetDialog::validateName);
  connect(m_ui->checkReplace, &QCheckBox::toggled, m_ui->buttonAddPreset, &QWidget::setEnabled);
  connect(m_ui->buttonAddPreset, &QPushButton::clicked, this, &AddPresetDialog::accept);
  connect(m_ui->buttonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

AddPresetDialog::~AddPresetDialog() { delete m_ui; }

void AddPresetDialog::promptForPreset() {
  Actions* actions = gui_actions();
  TL_ASSERT(actions != nullptr);
  tl::gridcamera_t* camera = actions ? actions->camera() : nullptr;
  if (!camera) {
    prompter().message(this, QMessageBox::Warning, tr("Unable to add camera preset"),
                       tr("Please connect a camera first, so that available camera settings can be retrieved."),
                       QMessageBox::Close, QMessageBox::Close);
    return;
  }
  m_ui->textName->clear();
  m_ui->textName->setFocus();
  for (int row = 0; row < ADDPRESET_NUM_ROWS; ++row) {
    QComboBox* combo = m_combos[row];
    QCheckBox* check = m_checks[row];
    const tl::cameraproperty_t& p = camera->camera.properties[k_rows[row].property];
    combo->clear();
    // The camera lists no values for this property, so both widgets go grey. The tick is left
    // alone and counts again at a later prompt with a camera that has values; until then the empty
    // combo box gives accept an empty text.
    if (tl::stringarray_is_empty(p.range)) {
      check->setEnabled(false);
      combo->setEnabled(false);
      continue;
    }
    check->setEnabled(true);
    combo->setEnabled(check->isChecked());
    // Index -1 selects nothing, which is the result when the camera's value is not in its own
    // range. The first match wins: with a range of 100, 200, 400 and the value 200, the index is
    // 1.
    int current = -1;
    for (size_t i = 0; i < tl::stringarray_size(p.range); ++i) {
      const tl::string_t& value = tl::stringarray_get(p.range, i);
      combo->addItem(to_QString(value));
      if (current < 0 && tl::string_eq(value, p.value)) current = int(i);
    }
    combo->setCurrentIndex(current);
  }
  // Clearing a name that was already empty emits no textChanged, so this call is what sets the
  // button and the replace box on a first prompt.
  validateName(m_ui->textName->text());
  prompter().exec(*this);
}

void AddPresetDialog::validateName(const QString& text) {
  if (text.isEmpty()) {
    m_ui->buttonAddPreset->setEnabled(false);
    m_ui->checkReplace->hide();
    return;
  }
  tl::string_scope name;
  string_set(name, text);
  appcontext_scope ctx;
  if (presets_exists(*appcontext_presets(ctx), name)) {
    m_ui->buttonAddPreset->setEnabled(false);
    m_ui->checkReplace->show();
    // With the box unticked and the button off, the user has to tick the box to replace the
    // preset; its toggled signal then enables the button.
    m_ui->checkReplace->setChecked(false);
    return;
  }
  m_ui->buttonAddPreset->setEnabled(true);
  m_ui->checkReplace->hide();
  // The hidden box is linked to the button too: ticking it agrees with the enabled state, while
  // unticking a ticked box here would disable the button again.
  m_ui->checkReplace->setChecked(true);
}

void AddPresetDialog::accept() {
  tl::string_scope name;
  string_set(name, m_ui->textName->text());
  appcontext_scope ctx;
  presets_t& presets = *appcontext_presets(ctx);
  if (camerapreset_t* preset = presets_find(presets, name)) {
    for (int row = 0; row < ADDPRESET_NUM_ROWS; ++row) {
      tl::string_t& value = preset->*(k_rows[row].value);
      // An unticked row empties its field, so a replaced preset does not keep an old value for a
      // property the user left out.
      if (m_checks[row]->isChecked())
        string_set(value, m_combos[row]->currentText());
      else
        tl::string_clear(value);
    }
    presets_updated(presets, preset);
  }
  QDialog::accept();
}
