#include "gui/tab/photodbwidget.h"

#include <QMenu>
#include <QPushButton>

#include "appcontext.h"
#include "gui/app/actions.h"
#include "gui/app/guiapplication.h"
#include "gui/base/guicontext.h"
#include "gui/menu/photomenu.h"
#include "gui/model/photogridmodel.h"
#include "gui/tab/flowlayout.h"
#include "gui/tab/tabtable.h"
#include "options.h"
#include "tl/core/debug.h"
#include "ui_photodbwidget.h"

namespace {
constexpr int COLUMN_NameAndLocation = 2;
constexpr int COLUMN_Added = 16;
}  // namespace

PhotoDBWidget::PhotoDBWidget(QWidget* parent)
    : QWidget(parent), m_ui(new Ui::PhotoDBWidget), m_actions(nullptr), m_menu(nullptr), m_columnsMenu(nullptr) {
  m_ui->setupUi(this);
  // The rows above the table wrap where the page is narrow (docks on both
  // sides, a laptop's screen) rather than hide their last controls.
  flowlayout_keep_together(m_ui->horizontalLayout_2, {m_ui->buttonRefresh, m_ui->buttonShowColumns});
  flowlayout_replace(m_ui->verticalLayout, m_ui->horizontalLayout);
  flowlayout_replace(m_ui->verticalLayout, m_ui->horizontalLayout_2);
  appcontext_scope ctx;
  options_t& options = *appcontext_options(ctx);
  GUIApplication* app = gui_app();
  TL_ASSERT(app != nullptr);

  m_photos.showHidden(false);
  m_photos.showDeleted(true);
  m_photos.showOnCard(true);
  QTableView* table = m_ui->table;
  tabtable_setup(*table, m_photos, COLUMN_Added);
  QHeaderView* header = table->horizontalHeader();
  if (tl::buffer_is_empty(options.photodbState)) header->setSectionHidden(COLUMN_NameAndLocation, true);
  tabtable_restore_header(*header, options.photodbState, "photodbState");

  m_actions = new Actions(this);
  m_menu = new PhotoMenu(m_actions, this);
  m_ui->buttonPhoto->setMenu(m_menu);
  table->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, m_menu, &PhotoMenu::setPhoto);
  // The table's rows are the application-wide photo selection too (what Run
  // Script passes on), from the menu's reading of them.
  connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (Actions* shared = gui_actions()) shared->setPhotoSelection(m_actions->photoSelection());
  });
  connect(table, &QTableView::customContextMenuRequested, m_menu, &PhotoMenu::popupFromTable);

  addMenu(m_ui->buttonDelete, {{QT_TR_NOOP("Delete selected photos"), &Actions::photoDelete},
                               {QT_TR_NOOP("Delete all photos"), &Actions::photoDeleteAll}});
  addMenu(m_ui->buttonHide, {{QT_TR_NOOP("Hide selected photos"), &Actions::photoHide},
                             {QT_TR_NOOP("Hide all photos"), &Actions::photoHideAll},
                             {QT_TR_NOOP("Unhide selected photos"), &Actions::photoUnhide},
                             {QT_TR_NOOP("Unhide all photos"), &Actions::photoUnhideAll}});
  addMenu(m_ui->buttonDownload, {{QT_TR_NOOP("Download selected photos"), &Actions::photoDownload},
                                 {QT_TR_NOOP("Download all photos"), &Actions::photoDownloadAll}});
  addMenu(m_ui->buttonRestore, {{QT_TR_NOOP("Restore photos from previous sessions"), &Actions::photoRestoreAll}});
  addMenu(m_ui->buttonTransfer, {{QT_TR_NOOP("Transfer selected photos"), &Actions::photoTransfer},
                                 {QT_TR_NOOP("Transfer all photos"), &Actions::photoTransferAll}});
  m_columnsMenu = tabtable_columns_menu(this, *header, this);
  m_ui->buttonShowColumns->setMenu(m_columnsMenu);

  connect(m_ui->checkShowHidden, &QCheckBox::toggled, &m_photos, &FilteredPhotoModel::showHidden);
  connect(m_ui->checkShowDeleted, &QCheckBox::toggled, &m_photos, &FilteredPhotoModel::showDeleted);
  connect(table, &QTableView::activated, m_actions, &Actions::photoActivate);
  if (app && app->getPhotoGridModel())
    connect(m_ui->buttonRefresh, &QToolButton::clicked, app->getPhotoGridModel(), &PhotoGridModel::reset);
  connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PhotoDBWidget::updateSelection);
  connect(&m_photos, &QAbstractItemModel::rowsInserted, this, &PhotoDBWidget::updateSelection);
  connect(&m_photos, &QAbstractItemModel::rowsRemoved, this, &PhotoDBWidget::updateSelection);
  connect(&m_photos, &QAbstractItemModel::modelReset, this, &PhotoDBWidget::updateSelection);
  connect(m_ui->buttonBrowse, &QPushButton::clicked, m_actions, &Actions::photoBrowse);

  m_ui->checkShowHidden->setChecked(false);
  m_ui->checkShowDeleted->setChecked(true);
  m_photos.showDeleted(true);
  updateSelection();
}

PhotoDBWidget::~PhotoDBWidget() {
  saveHeaderState();
  delete m_ui;
}

QMenu* PhotoDBWidget::addMenu(QWidget* button,
                              const std::initializer_list<std::pair<const char*, void (Actions::*)()>>& items) {
  QMenu* menu = new QMenu(this);
  for (const auto& item : items) {
    QAction* a = menu->addAction(tr(item.first));
    void (Actions::*slot)() = item.second;
    connect(a, &QAction::triggered, m_actions, [this, slot] { (m_actions->*slot)(); });
  }
  if (QPushButton* b = qobject_cast<QPushButton*>(button)) b->setMenu(menu);
  return menu;
}

QTableView* PhotoDBWidget::table() const { return m_ui->table; }

void PhotoDBWidget::updateSelection() {
  const int selected = m_ui->table->selectionModel() ? m_ui->table->selectionModel()->selectedRows().size() : 0;
  m_ui->labelSelection->setText(tabtable_selection_text(m_photos.rowCount(), selected, "photo"));
}

void PhotoDBWidget::setColumnVisible(bool visible) {
  const int column = tabtable_sender_column(sender());
  if (column < 0) return;
  m_ui->table->horizontalHeader()->setSectionHidden(column, !visible);
  saveHeaderState();
}

void PhotoDBWidget::saveHeaderState() {
  appcontext_scope ctx;
  tabtable_save_header(*m_ui->table->horizontalHeader(), appcontext_options(ctx)->photodbState);
}
