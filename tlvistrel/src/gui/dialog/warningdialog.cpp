#include "gui/dialog/warningdialog.h"

#include <QIcon>

#include "appcontext.h"
#include "gui/app/guiapplication.h"
#include "gui/app/guicontext.h"
#include "options.h"
#include "tl/core/debug.h"
#include "ui_warningdialog.h"

namespace {
constexpr int BEEP_INTERVAL_MS = 3000;
int g_beep_interval = BEEP_INTERVAL_MS;
}  // namespace

void WarningDialog::setBeepInterval(int ms) { g_beep_interval = ms > 0 ? ms : BEEP_INTERVAL_MS; }

WarningDialog::WarningDialog(QWidget* parent) : Dialog(parent, "Warning"), m_ui(new Ui::WarningDialog) {
  m_timer.setSingleShot(false);
  m_ui->setupUi(this);
  setWindowTitle(tr("Warning"));
  // The form's pixmap is the art's own 16 pixels: too small to catch the eye.
  m_ui->label_3->setPixmap(QIcon(QStringLiteral(":/icons/svg/exclamation.svg")).pixmap(32, 32));
  GUIApplication* app = gui_app();
  TL_ASSERT(app != nullptr);
  connect(m_ui->button_Close, &QPushButton::clicked, this, &WarningDialog::accept);
  if (app) connect(&m_timer, &QTimer::timeout, app, &GUIApplication::playCameraLostSound);
}

WarningDialog::~WarningDialog() { delete m_ui; }

void WarningDialog::show() {
  // A second loss while open keeps the user's tick: only the beep restarts.
  if (!isVisible()) {
    appcontext_scope ctx;
    m_ui->check_DisablePopup->setChecked(!appcontext_options(ctx)->showCameraLostPopup);
  }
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
