#include "gui/dialog/warningdialog.h"

#include <QIcon>
#include <QLayout>
#include <QScreen>
#include <QStringList>
#include <algorithm>

#include "appcontext.h"
#include "gui/base/appsignals.h"
#include "gui/base/guicontext.h"
#include "gui/model/cameragridmodel.h"
#include "options.h"
#include "tl/core/debug.h"
#include "tl/grid/grid.h"
#include "ui_warningdialog.h"

namespace {
constexpr int BEEP_INTERVAL_MS = 3000;
constexpr int NAMES_SHOWN = 5;
int g_beep_interval = BEEP_INTERVAL_MS;
}  // namespace

QString warningdialog_lost_text(const tl::grid_t& grid, const CameraGridModel* labels) {
  QStringList names;
  int lost = 0;
  for (tl::gridcamera_t* c : tl::grid_cameras(grid)) {
    if (!tl::grid_is_lost(c)) continue;
    if (++lost > NAMES_SHOWN) continue;
    QString label = labels ? labels->labelText(c) : QString();
    if (label.isEmpty()) {
      const tl::string_t& name = tl::camerametadatarecord_value(c->camera.metadata).name;
      const tl::string_t& shown = tl::string_not_empty(name) ? name : c->camera.key;
      label = QString::fromUtf8(tl::string_cstr(shown), int(tl::string_length(shown)));
    }
    // The line wraps between names, never inside one ("D5300 ·" / "31").
    names << label.replace(QLatin1Char(' '), QChar(0x00a0));
  }
  if (lost == 0) return QString();
  QString text =
      WarningDialog::tr("%1 lost: %2")
          .arg(QString::fromStdString(tl::count_text(uint64_t(lost), "camera")), names.join(QStringLiteral(", ")));
  // Nor inside the count of the rest ("and 83" / "more").
  if (lost > NAMES_SHOWN) text += WarningDialog::tr(" and %1\u00a0more").arg(lost - NAMES_SHOWN);
  return text;
}

void WarningDialog::setBeepInterval(int ms) { g_beep_interval = ms > 0 ? ms : BEEP_INTERVAL_MS; }

WarningDialog::WarningDialog(QWidget* parent) : Dialog(parent, "Warning"), m_ui(new Ui::WarningDialog) {
  m_timer.setSingleShot(false);
  m_ui->setupUi(this);
  setWindowTitle(tr("Warning"));
  // The form's pixmap is the art's own 16 pixels: too small to catch the eye.
  m_ui->label_3->setPixmap(QIcon(QStringLiteral(":/icons/svg/exclamation.svg")).pixmap(32, 32));
  AppSignals* app = gui_app_signals();
  TL_ASSERT(app != nullptr);
  connect(m_ui->button_Close, &QPushButton::clicked, this, &WarningDialog::accept);
  if (app) connect(&m_timer, &QTimer::timeout, app, &AppSignals::cameraLostBeepRequested);
  // Cameras of a rig go one after another: the line follows while it is shown.
  if (app)
    connect(app, &AppSignals::camerasChanged, this, [this] {
      if (isVisible()) updateLostLine();
    });
}

void WarningDialog::updateLostLine() {
  const QString lost = warningdialog_lost_text(gui_grid(), gui_camera_model());
  // Every camera it named is back: nothing is left to warn of, and the beep
  // stops. What the user ticked is taken as Close takes it.
  if (lost.isEmpty() && isVisible() && !m_ui->labelLostCameras->text().isEmpty()) {
    m_ui->labelLostCameras->clear();
    accept();
    return;
  }
  m_ui->labelLostCameras->setText(lost);
  m_ui->labelLostCameras->setVisible(!lost.isEmpty());
  fitText();
}

void WarningDialog::fitText() {
  // The layout's minimum size leaves out the height a wrapped line needs at
  // the dialog's width: grown here, so no line is cut (and no underscore or
  // comma loses its lower part). Never shrunk while shown: it would jump.
  ensurePolished();
  layout()->activate();
  QSize want = size().expandedTo(sizeHint());
  if (const QScreen* s = screen()) want = want.boundedTo(s->availableGeometry().size());
  want.setHeight(std::max(want.height(), heightForWidth(want.width())));
  if (want != size()) resize(want);
}

WarningDialog::~WarningDialog() { delete m_ui; }

void WarningDialog::show() {
  // A second loss while open keeps the user's tick: only the beep restarts.
  if (!isVisible()) {
    appcontext_scope ctx;
    m_ui->check_DisablePopup->setChecked(!appcontext_options(ctx)->showCameraLostPopup);
  }
  updateLostLine();
  m_timer.start(g_beep_interval);
  QDialog::show();
}

void WarningDialog::accept() {
  {
    appcontext_scope ctx;
    appcontext_options(ctx)->showCameraLostPopup = !m_ui->check_DisablePopup->isChecked();
  }
  m_timer.stop();
  QDialog::accept();
}

void WarningDialog::reject() {
  m_timer.stop();
  QDialog::reject();
}
