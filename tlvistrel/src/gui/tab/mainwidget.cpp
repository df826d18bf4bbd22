/*
 * Builds the four tabs and their contents, and passes photos and layout resets on to the display.
 * The display is reached only through a table of three functions, shared by all instances, so
 * another kind can be put in its place. The table has to be chosen before a MainWidget is
 * constructed, because the display is created there and later calls go through whichever table is
 * then set.
 */
#include "gui/tab/mainwidget.h"

#include <QIcon>
#include <QLabel>
#include <QScrollArea>
#include <QTabBar>
#include <QVBoxLayout>

#include "appcontext.h"
#include "gui/base/guicontext.h"
#include "gui/display/displaywidget.h"
#include "gui/model/modelformat.h"
#include "gui/tab/cameradbwidget.h"
#include "gui/tab/nodedbwidget.h"
#include "gui/tab/photodbwidget.h"
#include "gui/tab/statusbarwidget.h"
#include "options.h"
#include "tl/core/debug.h"
#include "ui_mainwidget.h"

namespace {

// The casts hold because the widget handed to the second and third functions is the one the first
// created.
const MainWidget::displayfactory_t k_display_factory = {
    [](QWidget* parent) -> QWidget* { return new DisplayWidget(parent); },
    [](QWidget* display, tl::gridphoto_t* photo) { static_cast<DisplayWidget*>(display)->handleViewPhoto(photo); },
    [](QWidget* display) { static_cast<DisplayWidget*>(display)->handleResetLayout(); },
};

const MainWidget::displayfactory_t* g_factory = &k_display_factory;

}  // namespace

// Null brings back the standard display. The pointer is kept, not copied, so the table must
// outlive its use; changing it while a MainWidget lives would hand its display to functions that
// did not create it.
void MainWidget::setDisplayFactory(const displayfactory_t* factory) {
  g_factory = factory ? factory : &k_display_factory;
}

// The display is created before the tabs are filled, because enableTab reads m_display to choose
// between it and the notice that it is off.
MainWidget::MainWidget(QWidget* parent)
    : QWidget(parent),
      m_ui(new Ui::MainWidget),
      m_status(nullptr),
      m_display(nullptr),
      m_photos(nullptr),
      m_cameras(nullptr),
      m_nodes(nullptr) {
  m_ui->setupUi(this);
  m_ui->tabs->setCurrentIndex(0);
  m_status = new StatusBarWidget(m_ui->tabs);
  m_ui->tabs->setCornerWidget(m_status, Qt::TopRightCorner);
  m_ui->tabs->tabBar()->setExpanding(false);
  m_ui->tabs->setUsesScrollButtons(false);
  // Without scroll buttons, tabs in a window too narrow for them shorten
  // their titles rather than fall off the end of the bar.
  m_ui->tabs->setElideMode(Qt::ElideRight);

  // The option is copied out so that the context scope ends before any display is built. It is
  // read only here, so a later change does not affect this widget.
  bool display = true;
  {
    appcontext_scope ctx;
    display = appcontext_options(ctx)->enablePhotoDisplay;
  }
  TL_ASSERT(gui_app() != nullptr);
  if (display) m_display = g_factory->create(this);

  QIcon capture = modelformat_icon(RESOURCE_Monitor);
  QIcon photos = modelformat_icon(RESOURCE_Images);
  QIcon cameras = modelformat_icon(RESOURCE_Camera);
  QIcon network = modelformat_icon(RESOURCE_ComputerNetwork);
  enableTab(m_ui->tab_Display, true, &capture, "Capture");
  enableTab(m_ui->tab_Photos, true, &photos, "Photos");
  enableTab(m_ui->tab_Cameras, true, &cameras, "Cameras");
  enableTab(m_ui->tab_Network, true, &network, "Network");
}

MainWidget::~MainWidget() { delete m_ui; }

QTabWidget* MainWidget::tabs() const { return m_ui->tabs; }

// Numbers the pages in a fixed order of their own, which is not the tab index once a tab has been
// removed.
QWidget* MainWidget::page(int index) const {
  switch (index) {
    case 0: return m_ui->tab_Display;
    case 1: return m_ui->tab_Photos;
    case 2: return m_ui->tab_Cameras;
    case 3: return m_ui->tab_Network;
    default: return nullptr;
  }
}

// Adds or removes a page's tab and fills the page the first time it is enabled. Icon and name are
// used only when the page is not yet in the tab widget; either may be null.
void MainWidget::enableTab(QWidget* page, bool enable, QIcon* icon, const char* name) {
  if (!page) return;
  QTabWidget* tabs = m_ui->tabs;
  const int index = tabs->indexOf(page);
  if (!enable) {
    // removeTab does not delete the page, so its contents survive until it is enabled again.
    if (index >= 0) tabs->removeTab(index);
    return;
  }
  // A layout marks a page as already filled. Without this test, enabling a page again would create
  // its contents a second time.
  if (!page->layout()) {
    QVBoxLayout* layout = new QVBoxLayout(page);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* content = nullptr;
    if (page == m_ui->tab_Display) {
      content = m_display;
      // Without the display the tab would be a blank grey area: it says why
      // and how to have it back.
      if (!content) {
        QLabel* off = new QLabel(tr("The photo display is off.\n\nTo show photos here, tick Enable Photo "
                                    "Display in File > Options, then restart the program."),
                                 page);
        off->setObjectName(QStringLiteral("labelDisplayOff"));
        off->setAlignment(Qt::AlignCenter);
        off->setWordWrap(true);
        off->setMargin(24);
        layout->addWidget(off);
      }
    } else if (page == m_ui->tab_Photos) {
      content = m_photos = new PhotoDBWidget(this);
    } else if (page == m_ui->tab_Cameras) {
      content = m_cameras = new CameraDBWidget(this);
    } else if (page == m_ui->tab_Network) {
      content = m_nodes = new NodeDBWidget(this);
    }
    // The null test matters with the display off: content and m_display would both be null and
    // compare equal. The display is laid out directly, without a scroll area.
    if (content && content == m_display) {
      layout->addWidget(content);
    } else if (content) {
      // The tables' pages scroll rather than hold the window wider or taller
      // than a laptop's screen leaves beside the docks.
      QScrollArea* scroll = new QScrollArea(page);
      scroll->setObjectName(page->objectName() + QStringLiteral("Scroll"));
      scroll->setFrameShape(QFrame::NoFrame);
      // The content follows the size of the view and scrolls only when that falls below its
      // minimum.
      scroll->setWidgetResizable(true);
      scroll->setWidget(content);
      layout->addWidget(scroll);
    }
  }
  // Tabs are appended, so a page removed and enabled again comes last.
  if (index < 0) tabs->addTab(page, icon ? *icon : QIcon(), QString::fromUtf8(name ? name : ""));
}

// Ignores null, anything that is not an image, and every photo while the display is off. The
// Capture tab comes to the front first; if that tab has been removed, the display still gets the
// photo.
void MainWidget::handleViewPhoto(tl::gridphoto_t* photo) {
  if (!photo || !m_display || !photo->photo.is_image) return;
  const int capture = m_ui->tabs->indexOf(m_ui->tab_Display);
  if (capture >= 0) m_ui->tabs->setCurrentIndex(capture);
  g_factory->viewPhoto(m_display, photo);
}

void MainWidget::handleResetLayout() {
  if (m_display) g_factory->resetLayout(m_display);
}
