/*
 * Shows the saved camera presets in a sorted combo box, with the chosen preset's values listed
 * below, and adds, removes and applies presets. The combo box reads the model through a sorting
 * proxy, so an index here is a row of the proxy, and presetAt turns it into the record. Changes of
 * the proxy or of the current item lead to updateCameraPreset, which redraws the values and sends
 * nothing to the cameras. Settings go out through apply alone, after a pick by the user or a click
 * on Apply.
 */
#include "gui/dock/presetcontrols.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSortFilterProxyModel>

#include "appcontext.h"
#include "gui/base/guicontext.h"
#include "gui/base/modelroles.h"
#include "gui/base/prompter.h"
#include "gui/dialog/addpresetdialog.h"
#include "gui/model/camerapresetsmodel.h"
#include "gui/shell/actions.h"
#include "platformhelpers.h"
#include "tl/core/debug.h"
#include "ui_presetcontrols.h"

namespace {

// One row of the values list: a label marked for translation but stored untranslated (the
// constructor passes it to tr), and the preset member shown beside it. Labels and values are both
// built from this table, so its order is the order on screen.
struct presetfield_t {
  const char* label;
  tl::string_t camerapreset_t::*value;
};

// A preset's values in the order the panel lists them.
const presetfield_t k_preset_fields[PresetControls::NUM_FIELDS] = {
    {QT_TRANSLATE_NOOP("PresetControls", "Aperture:"), &camerapreset_t::aperture},
    {QT_TRANSLATE_NOOP("PresetControls", "Shutter Speed:"), &camerapreset_t::shutter_speed},
    {QT_TRANSLATE_NOOP("PresetControls", "ISO:"), &camerapreset_t::iso},
    {QT_TRANSLATE_NOOP("PresetControls", "Exposure +/-:"), &camerapreset_t::exposure},
    {QT_TRANSLATE_NOOP("PresetControls", "Quality:"), &camerapreset_t::quality},
    {QT_TRANSLATE_NOOP("PresetControls", "Metering Mode:"), &camerapreset_t::metering_mode},
    {QT_TRANSLATE_NOOP("PresetControls", "White Balance:"), &camerapreset_t::white_balance},
    {QT_TRANSLATE_NOOP("PresetControls", "Colour Temp:"), &camerapreset_t::colour_temp},
    {QT_TRANSLATE_NOOP("PresetControls", "Focus Mode:"), &camerapreset_t::focus_mode},
    {QT_TRANSLATE_NOOP("PresetControls", "Drive Mode:"), &camerapreset_t::drive_mode},
    {QT_TRANSLATE_NOOP("PresetControls", "Storage:"), &camerapreset_t::storage},
    {QT_TRANSLATE_NOOP("PresetControls", "Mirror Lockup:"), &camerapreset_t::mirror_lockup},
    {QT_TRANSLATE_NOOP("PresetControls", "Pixel Shift:"), &camerapreset_t::pixel_shift},
};

}  // namespace

PresetControls::PresetControls(QWidget* parent)
    : QWidget(parent),
      m_ui(new Ui::PresetControls),
      m_model(nullptr),
      m_proxy(nullptr),
      m_dialog(nullptr),
      m_names{},
      m_values{} {
  m_ui->setupUi(this);
  m_ui->button_Remove->setEnabled(false);
  m_ui->button_Apply->setEnabled(false);
  // What each button acts on, for a screen reader and in its tooltip.
  const struct {
    QPushButton* button;
    const char* what;
  } descriptions[] = {
      {m_ui->button_Add, QT_TR_NOOP("Save the selected camera's settings as a new preset")},
      {m_ui->button_Remove, QT_TR_NOOP("Remove the chosen preset")},
      {m_ui->button_Apply, QT_TR_NOOP("Apply the chosen preset's settings to the selected cameras")},
  };
  for (const auto& d : descriptions) {
    d.button->setAccessibleDescription(tr(d.what));
    d.button->setToolTip(tr(d.what));
  }
  QGridLayout* grid = m_ui->groupPresets;
  // The rows go below those the form already has: if first is 2, the third field, ISO, lands in
  // row 4.
  const int first = grid->rowCount();
  for (int i = 0; i < NUM_FIELDS; ++i) {
    m_names[i] = new QLabel(tr(k_preset_fields[i].label), this);
    m_names[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_values[i] = new QLabel(this);
    m_values[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_names[i]->setBuddy(m_values[i]);
    grid->addWidget(m_names[i], first + i, 0);
    grid->addWidget(m_values[i], first + i, 1);
  }
  m_model = new CameraPresetsModel(this);
  m_proxy = new QSortFilterProxyModel(this);
  // Keeps the list in order when a preset is added or renamed later. The case-sensitive order puts
  // capitals first: "Zoo" comes before "apple".
  m_proxy->setDynamicSortFilter(true);
  m_proxy->setSortCaseSensitivity(Qt::CaseSensitive);
  m_proxy->setSourceModel(m_model);
  m_proxy->sort(0, Qt::AscendingOrder);
  m_ui->comboCameraPreset->setModel(m_proxy);
  m_ui->comboCameraPreset->setModelColumn(0);
  connect(m_ui->button_Add, &QPushButton::clicked, this, &PresetControls::showAddPresetDialog);
  connect(m_ui->button_Remove, &QPushButton::clicked, this, &PresetControls::deleteCameraPreset);
  connect(m_ui->button_Apply, &QPushButton::clicked, this, &PresetControls::applyCameraPreset);
  // The combo box emits activated only for a pick by the user, even of the item already current,
  // while currentIndexChanged also follows changes made in code. Applying on the first and
  // redrawing on the second keeps an insertion or a rename from changing camera settings.
  connect(m_ui->comboCameraPreset, QOverload<int>::of(&QComboBox::activated), this,
          &PresetControls::activateCameraPreset);
  connect(m_ui->comboCameraPreset, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &PresetControls::updateCameraPreset);
  // Connected after setModel, so the combo box has already taken in the new rows when this slot
  // selects one.
  connect(m_proxy, &QAbstractItemModel::rowsInserted, this, &PresetControls::updateCameraPresetRow);
  connect(m_proxy, &QAbstractItemModel::dataChanged, this, &PresetControls::updateCameraPresetData);
  // The list resorts after a rename and reads one place further on after a
  // removal: what is shown follows the current item.
  connect(m_proxy, &QAbstractItemModel::rowsRemoved, this,
          [this] { updateCameraPreset(m_ui->comboCameraPreset->currentIndex()); });
  connect(m_proxy, &QAbstractItemModel::layoutChanged, this,
          [this] { updateCameraPreset(m_ui->comboCameraPreset->currentIndex()); });
  // The combo box took its model before the connections above existed, so the first display has to
  // be asked for.
  updateCameraPreset(m_ui->comboCameraPreset->currentIndex());
}

PresetControls::~PresetControls() {
  // A field that loses the focus as the widgets go would still call in here.
  for (QWidget* w : findChildren<QWidget*>()) w->blockSignals(true);
  delete m_ui;
}

// Null for an index outside the list, including the -1 an empty combo box gives as its current
// index; callers check for it.
camerapreset_t* PresetControls::presetAt(int index) const {
  if (index < 0 || index >= m_proxy->rowCount()) return nullptr;
  return model_record<camerapreset_t>(m_proxy->index(index, 0));
}

camerapreset_t* PresetControls::currentPreset() const { return presetAt(m_ui->comboCameraPreset->currentIndex()); }

// Goes by whether the list has rows, not by the current item, so the slots behind the two buttons
// still check for a null preset.
void PresetControls::updateButtons() {
  const bool any = m_proxy->rowCount() > 0;
  m_ui->button_Remove->setEnabled(any);
  m_ui->button_Apply->setEnabled(any);
}

void PresetControls::showAddPresetDialog() {
  if (!m_dialog) m_dialog = new AddPresetDialog(this);
  m_dialog->promptForPreset();
}

// Does nothing for a null preset, which is tested first so that the assertion speaks only of
// missing actions. The context scope stays open until the activation returns.
void PresetControls::apply(camerapreset_t* preset) {
  Actions* actions = gui_actions();
  if (!preset || !TL_ASSERT(actions != nullptr)) return;
  appcontext_scope ctx;
  presets_activate(*appcontext_presets(ctx), preset, *actions);
}

void PresetControls::applyCameraPreset() { apply(currentPreset()); }

void PresetControls::activateCameraPreset(int index) {
  // The user picked the item (the current one too): its preset goes to the
  // cameras at once, so the next shot takes it.
  camerapreset_t* preset = presetAt(index);
  if (preset)
    apply(preset);
  else
    updateCameraPreset(index);
}

void PresetControls::deleteCameraPreset() {
  camerapreset_t* preset = currentPreset();
  if (preset) {
    const QMessageBox::StandardButton answer =
        prompter().message(this, QMessageBox::Question, tr("Remove Camera Preset"),
                           tr("Remove the camera preset \"%1\"?").arg(to_QString(preset->name)),
                           QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Yes) {
      // Opened only after the answer, so the scope is not held while the question waits for the
      // user.
      appcontext_scope ctx;
      presets_remove(*appcontext_presets(ctx), preset);
    }
  }
  updateButtons();
}

// Makes the first of the inserted rows current. The explicit update is needed because
// setCurrentIndex emits nothing when that row is current already, as when the first preset enters
// an empty list.
void PresetControls::updateCameraPresetRow(const QModelIndex&, int first, int) {
  m_ui->comboCameraPreset->setCurrentIndex(first);
  updateCameraPreset(first);
}

// A changed preset becomes the current one; of several changed rows, the topmost. If it was
// current already the index does not change, and only the direct call redraws the new values.
void PresetControls::updateCameraPresetData(const QModelIndex& topLeft, const QModelIndex&, const QVector<int>&) {
  m_ui->comboCameraPreset->setCurrentIndex(topLeft.row());
  updateCameraPreset(topLeft.row());
}

// An empty value greys its label: a preset with ISO "100" and no pixel shift shows "ISO:" enabled
// and "Pixel Shift:" disabled. Without a preset every value is cleared and every label greyed, so
// nothing of a removed preset stays on screen.
void PresetControls::updateCameraPreset(int index) {
  updateButtons();
  const camerapreset_t* preset = presetAt(index);
  for (int i = 0; i < NUM_FIELDS; ++i) {
    const QString text = preset ? to_QString(preset->*(k_preset_fields[i].value)) : QString();
    m_names[i]->setEnabled(!text.isEmpty());
    m_values[i]->setText(text);
  }
}
