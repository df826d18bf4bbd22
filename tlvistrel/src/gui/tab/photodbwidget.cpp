/*
 * Shows the photos in a table behind a filter of its own, and fills the buttons' menus with
 * commands that run on the page's own Actions object. A change of selection goes first to the
 * photo menu, then from this page's Actions to the application's shared one. The check boxes drive
 * the filter directly. The constructor's steps depend on each other: the table needs its model
 * before its selection is connected, and the menus have to exist before anything is connected to
 * them.
 */
#include "gui/tab/photodbwidget.h"

#include <QMenu>
#include <QPushButton>

#include "gui/base/appsignals.h"
#include "gui/base/guicontext.h"
#include "gui/menu/menutable.h"
#include "gui/menu/photomenu.h"
#include "gui/model/photogridmodel.h"
#include "gui/shell/actions.h"
#include "gui/tab/flowlayout.h"
#include "gui/tab/tabtable.h"
#include "gui/tab/tailkeepingdelegate.h"
#include "options.h"
#include "tl/core/debug.h"
#include "ui_photodbwidget.h"

PhotoDBWidget::PhotoDBWidget(QWidget* parent)
    : QWidget(parent),
      m_ui(new Ui::PhotoDBWidget),
      m_table(&options_t::photodbState, "photodbState", "photo"),
      m_actions(nullptr),
      m_menu(nullptr) {
  m_ui->setupUi(this);
  buildLayout();
  buildTable();
  buildMenus();
  connectTable();
  startFilter();
  m_table.updateSelection();
}

// The rows above the table wrap where the page is narrow (docks on both
// sides, a laptop's screen) rather than hide their last controls.
void PhotoDBWidget::buildLayout() {
  flowlayout_keep_together(m_ui->horizontalLayout_2, {m_ui->buttonRefresh, m_ui->buttonShowColumns});
  flowlayout_replace(m_ui->verticalLayout, m_ui->horizontalLayout);
  flowlayout_replace(m_ui->verticalLayout, m_ui->horizontalLayout_2);
}

void PhotoDBWidget::buildTable() {
  // The check boxes are not connected yet, so the filter gets its starting values directly, before
  // the table first shows it.
  m_photos.showHidden(false);
  m_photos.showDeleted(true);
  m_photos.showOnCard(true);
  m_table.setup(m_ui->table, &m_photos, PhotoGridModel::COL_Added);
  // A session's names share their start and differ in their number; what
  // was added when is told by the time.
  TailKeepingDelegate* names = new TailKeepingDelegate(tailkeep_t::Number, m_ui->table);
  // The view does not take ownership of a column's delegate, so the table is made its parent. One
  // delegate can serve both name columns because they belong to the same view.
  m_ui->table->setItemDelegateForColumn(PhotoGridModel::COL_Name, names);
  m_ui->table->setItemDelegateForColumn(PhotoGridModel::COL_NameAndLocation, names);
  m_ui->table->setItemDelegateForColumn(PhotoGridModel::COL_Added,
                                        new TailKeepingDelegate(tailkeep_t::LastWord, m_ui->table));
  // The column in the list is the one left hidden when no layout has been saved yet.
  m_table.restoreHeader({PhotoGridModel::COL_NameAndLocation});
}

void PhotoDBWidget::buildMenus() {
  m_actions = new Actions(this);
  m_menu = new PhotoMenu(m_actions, this);
  m_ui->buttonPhoto->setMenu(m_menu);
  m_ui->table->setContextMenuPolicy(Qt::CustomContextMenu);
  const QMetaObject& tab = staticMetaObject;
  // Each text is paired with the Actions method it runs, and the selected and the all variants are
  // separate methods.
  m_ui->buttonDelete->setMenu(menutable_menu(this, tab, m_actions,
                                             {{QT_TR_NOOP("Delete selected photos"), &Actions::photoDelete},
                                              {QT_TR_NOOP("Delete all photos"), &Actions::photoDeleteAll}}));
  QMenu* hide = menutable_menu(this, tab, m_actions,
                               {{QT_TR_NOOP("Hide selected photos"), &Actions::photoHide},
                                {QT_TR_NOOP("Hide all photos"), &Actions::photoHideAll},
                                {QT_TR_NOOP("Unhide selected photos"), &Actions::photoUnhide},
                                {QT_TR_NOOP("Unhide all photos"), &Actions::photoUnhideAll}});
  m_ui->buttonHide->setMenu(hide);
  // The selected photos' items follow the photo menu's rule.
  connect(hide, &QMenu::aboutToShow, this, [this, hide] {
    // The items are reached by position: 0 hides and 2 unhides the selected photos, so a change to
    // the order of the table above has to be made here too. Items 1 and 3 act on all photos and
    // are left alone. The check runs each time the menu opens, so it sees the current selection.
    const QList<QAction*> items = hide->actions();
    items[0]->setEnabled(photomenu_hide_enabled(m_actions->photoSelection(), m_actions->photo(), true));
    items[2]->setEnabled(photomenu_hide_enabled(m_actions->photoSelection(), m_actions->photo(), false));
  });
  m_ui->buttonDownload->setMenu(menutable_menu(this, tab, m_actions,
                                               {{QT_TR_NOOP("Download selected photos"), &Actions::photoDownload},
                                                {QT_TR_NOOP("Download all photos"), &Actions::photoDownloadAll}}));
  m_ui->buttonRestore->setMenu(menutable_menu(
      this, tab, m_actions, {{QT_TR_NOOP("Restore photos from previous sessions"), &Actions::photoRestoreAll}}));
  m_ui->buttonTransfer->setMenu(menutable_menu(this, tab, m_actions,
                                               {{QT_TR_NOOP("Transfer selected photos"), &Actions::photoTransfer},
                                                {QT_TR_NOOP("Transfer all photos"), &Actions::photoTransferAll}}));
  m_table.addColumnsMenu(m_ui->buttonShowColumns, this);
}

// The table and the commands on its selection, and the filter's editors.
void PhotoDBWidget::connectTable() {
  TL_ASSERT(gui_app_signals() != nullptr);
  QTableView* table = m_ui->table;
  // Has to be connected before the lambda below: Qt calls slots in the order they were connected,
  // and the lambda passes on the selection as the menu has just read it. The other way round, the
  // shared selection would lag one change behind.
  connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, m_menu, &PhotoMenu::setPhoto);
  // The table's rows are the application-wide photo selection too (what Run
  // Script passes on), from the menu's reading of them.
  connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (Actions* shared = gui_actions()) shared->setPhotoSelection(m_actions->photoSelection());
  });
  connect(table, &QTableView::customContextMenuRequested, m_menu, &PhotoMenu::popupFromTable);
  connect(m_ui->checkShowHidden, &QCheckBox::toggled, &m_photos, &FilteredPhotoModel::showHidden);
  connect(m_ui->checkShowDeleted, &QCheckBox::toggled, &m_photos, &FilteredPhotoModel::showDeleted);
  connect(table, &QTableView::activated, m_actions, &Actions::photoActivate);
  // Refresh resets the application's photo model, not the page's filter; without a model the
  // button does nothing.
  if (PhotoGridModel* photos = gui_photo_model())
    connect(m_ui->buttonRefresh, &QToolButton::clicked, photos, &PhotoGridModel::reset);
  m_table.showSelection(m_ui->labelSelection);
  connect(m_ui->buttonBrowse, &QPushButton::clicked, m_actions, &Actions::photoBrowse);
}

// Deleted photos shown, hidden ones not, once the boxes reach the filter.
void PhotoDBWidget::startFilter() {
  // toggled is sent only when a box really changes, so a box that already has the value tells the
  // filter nothing. The direct call to showDeleted covers that case, and for hidden photos
  // buildTable has already set the same value.
  m_ui->checkShowHidden->setChecked(false);
  m_ui->checkShowDeleted->setChecked(true);
  m_photos.showDeleted(true);
}

PhotoDBWidget::~PhotoDBWidget() {
  // Saved while the table and its header still exist; the widgets are deleted later, by the
  // QWidget base.
  m_table.saveHeader();
  delete m_ui;
}
