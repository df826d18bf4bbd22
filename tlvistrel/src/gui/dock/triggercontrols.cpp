/*
 * Keeps the shutter and power zoom controls in step with the anchor camera and passes clicks and
 * slider moves on to the shared Actions object. An added camera, an update of the anchor camera
 * and a changed selection all end in updateControls, which works out the whole panel from the
 * camera's current state, not from the event. No camera pointer is kept between calls; each
 * refresh asks Actions again.
 */
#include "gui/dock/triggercontrols.h"

#include <QLabel>

#include "gui/base/appsignals.h"
#include "gui/base/gridsignals.h"
#include "gui/base/guicontext.h"
#include "gui/model/cameragridmodel.h"
#include "gui/shell/actions.h"
#include "tl/camera/camerametadata.h"
#include "tl/core/debug.h"
#include "tl/grid/grid.h"
#include "ui_triggercontrols.h"

namespace {

// The slider's position without a camera to follow.
constexpr int ZOOM_MIDDLE = 50;

// The camera as the lists name it.
QString trigger_camera_name(tl::gridcamera_t* camera) {
  // Without the model the name comes straight from the camera's metadata, so the camera must not
  // be null; updateControls checks that before it calls.
  if (const CameraGridModel* cameras = gui_camera_model()) return cameras->labelText(camera);
  return QString::fromUtf8(tl::string_cstr(tl::camerametadatarecord_value(camera->camera.metadata).name));
}

}  // namespace

TriggerControls::TriggerControls(QWidget* parent) : QWidget(parent), m_ui(new Ui::TriggerControls), m_why(nullptr) {
  const GridSignals* bridge = &gui_grid_signals();
  // Direct connections run the slot inside the emit, so the raw camera pointer is used at once and
  // does not wait in an event queue.
  connect(bridge, &GridSignals::cameraAdded, this, &TriggerControls::cameraAdded, Qt::DirectConnection);
  connect(bridge, &GridSignals::cameraUpdated, this, &TriggerControls::cameraUpdated, Qt::DirectConnection);
  m_ui->setupUi(this);
  AppSignals* app = gui_app_signals();
  if (TL_ASSERT(app != nullptr)) {
    Actions* actions = gui_actions();
    connect(m_ui->button_cameraPressShutterButton, &QPushButton::clicked, actions, &Actions::cameraPressShutterButton);
    connect(m_ui->button_cameraSetShutterButtonOff, &QPushButton::clicked, actions,
            &Actions::cameraSetShutterButtonOff);
    connect(m_ui->button_cameraSetShutterButtonHalf, &QPushButton::clicked, actions,
            &Actions::cameraSetShutterButtonHalf);
    connect(m_ui->button_cameraSetShutterButtonFull, &QPushButton::clicked, actions,
            &Actions::cameraSetShutterButtonFull);
    connect(m_ui->button_cameraPowerZoomTele, &QPushButton::clicked, actions, &Actions::cameraPowerZoomTele);
    connect(m_ui->button_cameraPowerZoomWide, &QPushButton::clicked, actions, &Actions::cameraPowerZoomWide);
    connect(m_ui->slider_cameraPowerZoomPosition, &QSlider::valueChanged, actions, &Actions::cameraPowerZoomPosition);
    connect(actions, &Actions::cameraSelectionChanged, this, &TriggerControls::updateControls);
  }
  m_ui->slider_cameraPowerZoomPosition->setAccessibleName(tr("Power zoom position"));
  m_why = new QLabel(this);
  m_why->setObjectName(QStringLiteral("labelTriggerStatus"));
  m_why->setWordWrap(true);
  m_why->hide();
  m_ui->verticalLayout->insertWidget(0, m_why);
  // Sets the first state; it has to follow the creation of m_why, which updateControls uses
  // without a check.
  updateControls();
}

TriggerControls::~TriggerControls() {
  // A field that loses the focus as the widgets go would still call in here.
  for (QWidget* w : findChildren<QWidget*>()) w->blockSignals(true);
  // Frees only the struct of pointers; the widgets are children and go later, in QWidget's
  // destructor.
  delete m_ui;
}

void TriggerControls::cameraAdded(tl::gridcamera_t*) { updateControls(); }

void TriggerControls::cameraUpdated(tl::gridcamera_t* camera, uint32_t flags) {
  // The mask is bits 3, 22 and 23: flags 0x10 end here, while 0x400010 shares bit 22 and goes on.
  if (!(flags & REFRESH_MASK)) return;
  Actions* actions = gui_actions();
  if (actions && camera == actions->camera()) updateControls();
}

void TriggerControls::updateControls() {
  Actions* actions = gui_actions();
  tl::gridcamera_t* camera = actions ? actions->camera() : nullptr;
  const bool connected = tl::grid_is_connected(camera);
  // The connection is tested first, so the ability fields are read only from a connected camera.
  const bool shutter = connected && camera->camera.shutterbutton.is_supported;
  const bool zoom = connected && camera->camera.powerzoom.is_supported;
  for (QWidget* w : {static_cast<QWidget*>(m_ui->button_cameraPressShutterButton),
                     static_cast<QWidget*>(m_ui->button_cameraSetShutterButtonOff),
                     static_cast<QWidget*>(m_ui->button_cameraSetShutterButtonHalf),
                     static_cast<QWidget*>(m_ui->button_cameraSetShutterButtonFull)})
    w->setEnabled(shutter);
  for (QWidget* w : {static_cast<QWidget*>(m_ui->slider_cameraPowerZoomPosition),
                     static_cast<QWidget*>(m_ui->button_cameraPowerZoomTele),
                     static_cast<QWidget*>(m_ui->button_cameraPowerZoomWide)})
    w->setEnabled(zoom);
  // Greyed controls say why: what the anchor camera lacks, or that there is none.
  QString why, noShutter, noZoom;
  if (!camera) {
    why = noShutter = noZoom = tr("No camera selected");
  } else if (!connected) {
    why = noShutter = noZoom = tr("%1 is not connected").arg(trigger_camera_name(camera));
  } else {
    const QString name = trigger_camera_name(camera);
    if (!shutter) noShutter = tr("%1 has no remote shutter button").arg(name);
    if (!zoom) noZoom = tr("%1 has no power zoom").arg(name);
    // The label speaks only when both groups are greyed. A camera with power zoom but no shutter
    // button leaves it empty and is explained in groupBox's tooltip alone.
    if (!shutter && !zoom) why = tr("%1 has no remote shutter button or power zoom").arg(name);
  }
  if (m_ui->groupBox->toolTip() != noShutter) m_ui->groupBox->setToolTip(noShutter);
  if (m_ui->groupBox_2->toolTip() != noZoom) m_ui->groupBox_2->setToolTip(noZoom);
  if (m_why->text() != why) m_why->setText(why);
  // isHidden is the label's own flag; isVisible would also be false while the whole panel is not
  // shown.
  if (m_why->isHidden() != why.isEmpty()) m_why->setVisible(!why.isEmpty());
  QSlider* slider = m_ui->slider_cameraPowerZoomPosition;
  // A slider the user holds stays where the user has it.
  if (slider->isSliderDown()) return;
  // setValue would otherwise emit valueChanged, which the constructor connected to
  // cameraPowerZoomPosition, and the camera would be sent a request for its own position.
  const QSignalBlocker blocker(slider);
  slider->setValue(zoom ? camera->camera.powerzoom.position : ZOOM_MIDDLE);
}
