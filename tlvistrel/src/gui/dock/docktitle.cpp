#include "gui/dock/docktitle.h"

#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QToolButton>

#include "appinfo.h"
#include "platformhelpers.h"

DockTitle::DockTitle(QDockWidget* dock)
    : QFrame(dock), m_dock(dock), m_title(nullptr), m_float(nullptr), m_close(nullptr) {
  setObjectName(QStringLiteral("dockTitle"));
  QHBoxLayout* layout = new QHBoxLayout;
  const QString text = dock ? dock->windowTitle() : QString();
  m_title = new QLabel(text, this);
  m_title->setObjectName(QStringLiteral("dockTitle"));
  m_title->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Preferred);
  m_float = new QToolButton(this);
  m_float->setObjectName(QStringLiteral("buttonFloatDockWindow"));
  m_close = new QToolButton(this);
  m_close->setObjectName(QStringLiteral("buttonCloseDockWindow"));
  m_close->setToolTip(tr("Close Window"));
  // Icon-only buttons, one pair a dock: a screen reader's name says which
  // dock each acts on ("Close Log Viewer"), the tooltip what it does.
  updateFloatButton();
  m_close->setAccessibleName(text.isEmpty() ? m_close->toolTip() : tr("Close %1").arg(text));
  layout->setContentsMargins(0, 0, 0, 0);
  if (text == QLatin1String("Camera Controls")) {
    QLabel* icon = new QLabel(this);
    const appinfo_t* info = appinfo_get();
    if (info) icon->setPixmap(QPixmap(to_QString(info->icon)));
    icon->setObjectName(QStringLiteral("dockIcon"));
    icon->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    layout->addWidget(icon);
  }
  layout->addWidget(m_title);
  layout->addWidget(m_float);
  layout->addWidget(m_close);
  setLayout(layout);
  if (dock) connect(m_close, &QToolButton::clicked, dock, &QDockWidget::close);
  connect(m_float, &QToolButton::clicked, this, &DockTitle::handleDock);
  // Floated or docked by any road (a drag, a double click, the layout):
  // the button says what its next click does.
  if (dock) connect(dock, &QDockWidget::topLevelChanged, this, &DockTitle::updateFloatButton);
}

void DockTitle::updateFloatButton() {
  const bool floating = m_dock && m_dock->isFloating();
  const QString text = m_title->text();
  m_float->setToolTip(floating ? tr("Dock Window") : tr("Float Window"));
  if (text.isEmpty())
    m_float->setAccessibleName(m_float->toolTip());
  else
    m_float->setAccessibleName(floating ? tr("Dock %1").arg(text) : tr("Float %1").arg(text));
}

void DockTitle::handleDock() {
  if (m_dock) m_dock->setFloating(!m_dock->isFloating());
}
