#include "gui/dock/triggercontrols.h"

#include "gui/base/appsignals.h"
#include "gui/base/gridsignals.h"
#include "gui/base/guicontext.h"
#include "gui/shell/actions.h"
#include "tl/core/debug.h"
#include "tl/grid/grid.h"
#include "ui_triggercontrols.h"

namespace {

// The slider's position without a camera to follow.
constexpr int ZOOM_MIDDLE = 50;

}  // namespace

TriggerControls::TriggerControls(QWidget* parent) : QWidget(parent), m_ui(new Ui::TriggerControls) {
  const GridSignals* bridge = &gui_grid_signals();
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
  updateControls();
}

TriggerControls::~TriggerControls() {
  // A field that loses the focus as the widgets go would still call in here.
  for (QWidget* w : findChildren<QWidget*>()) w->blockSignals(true);
  delete m_ui;
}

void TriggerControls::cameraAdded(tl::gridcamera_t*) { updateControls(); }

void TriggerControls::cameraUpdated(tl::gridcamera_t* camera, uint32_t flags) {
  if (!(flags & REFRESH_MASK)) return;
  Actions* actions = gui_actions();
  if (actions && camera == actions->camera()) updateControls();
}

void TriggerControls::updateControls() {
  Actions* actions = gui_actions();
  tl::gridcamera_t* camera = actions ? actions->camera() : nullptr;
  const bool connected = tl::grid_is_connected(camera);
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
  QSlider* slider = m_ui->slider_cameraPowerZoomPosition;
  // A slider the user holds stays where the user has it.
  if (slider->isSliderDown()) return;
  const QSignalBlocker blocker(slider);
  slider->setValue(zoom ? camera->camera.powerzoom.position : ZOOM_MIDDLE);
}
