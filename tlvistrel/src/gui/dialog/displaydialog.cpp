/*
 * Wraps one DisplayWidget in a window of its own and switches that window in and out of full
 * screen. The actions of the form and the widget's fullScreenToggled signal lead to the same
 * slots. The widget lives until the window is closed, after which m_display is null and has to be
 * tested before use.
 */
#include "gui/dialog/displaydialog.h"

#include <QCloseEvent>
#include <QVBoxLayout>

#include "appinfo.h"
#include "gui/base/appsignals.h"
#include "gui/base/guicontext.h"
#include "gui/dialog/screennotice.h"
#include "gui/display/displaywidget.h"
#include "tl/core/debug.h"
#include "ui_displaydialog.h"

DisplayWidget* DisplayDialog::displayWidget() const { return m_display; }

DisplayDialog::DisplayDialog(QWidget* parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint),
      m_ui(new Ui::DisplayDialog) {
  const appinfo_t* info = appinfo_get();
  setWindowTitle(QStringLiteral("%1 Display").arg(info ? QString::fromUtf8(tl::string_cstr(info->name)) : QString()));
  m_ui->setupUi(this);
  m_display = new DisplayWidget(this);
  setModal(false);
  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_display);
  // An action's shortcut works in this window once the action has been added to one of its
  // widgets.
  addAction(m_ui->actionFullScreen);
  addAction(m_ui->actionExitFullScreen);
  connect(m_ui->actionFullScreen, &QAction::triggered, this, &DisplayDialog::toggleFullScreen);
  connect(m_ui->actionExitFullScreen, &QAction::triggered, this, &DisplayDialog::exitFullScreen);
  connect(m_display.data(), &DisplayWidget::fullScreenToggled, this, &DisplayDialog::toggleFullScreen);
}

DisplayDialog::~DisplayDialog() { delete m_ui; }

void DisplayDialog::toggleFullScreen() {
  if (isFullScreen()) {
    showNormal();
    return;
  }
  showFullScreen();
  ScreenNotice::show(this, tr("Press ESC to exit full screen"));
  AppSignals* app = gui_app_signals();
  if (TL_ASSERT(app != nullptr)) Q_EMIT app->statusMessage("Press ESC to exit full screen");
}

void DisplayDialog::exitFullScreen() { showNormal(); }

void DisplayDialog::handleResetLayout() {
  if (m_display) m_display->handleResetLayout();
}

void DisplayDialog::closeEvent(QCloseEvent* event) {
  // The widget goes before the window finishes closing. A second close finds a null pointer, and
  // deleting null does nothing.
  delete m_display.data();
  m_display = nullptr;
  QDialog::closeEvent(event);
}
