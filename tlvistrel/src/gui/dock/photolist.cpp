#include "gui/dock/photolist.h"

#include <QListView>

#include "gui/base/appsignals.h"
#include "gui/base/guicontext.h"
#include "gui/menu/photomenu.h"
#include "gui/shell/actions.h"
#include "tl/core/debug.h"
#include "ui_photolist.h"

namespace {
// The photo table's "Name and location" column.
constexpr int PHOTOLIST_NAME_COLUMN = 2;
}  // namespace

PhotoList::PhotoList(QWidget* parent)
    : QWidget(parent),
      m_ui(new Ui::PhotoList),
      m_model(nullptr),
      m_actions(nullptr),
      m_menu(nullptr),
      m_scrollPending(false) {
  m_ui->setupUi(this);
  TL_ASSERT(gui_app_signals() != nullptr);
  m_model.showHidden(false);
  m_model.showDeleted(false);
  m_model.showOnCard(true);
  QListView* view = m_ui->list;
  view->setViewMode(QListView::ListMode);
  view->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  view->setModel(&m_model);
  view->setModelColumn(PHOTOLIST_NAME_COLUMN);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  // Every row is one line of the same font: the view lays out a session of
  // thousands without asking each row its size.
  view->setUniformItemSizes(true);
  // A burst of rows (a Shoot All of a rig) scrolls once, at the end of the
  // tick that brought it, not once per row.
  connect(&m_model, &QAbstractItemModel::rowsInserted, this, [this] { m_scrollPending = true; });
  if (AppSignals* app = gui_app_signals()) connect(app, &AppSignals::tickEnd, this, &PhotoList::handleTickEnd);
  m_actions = new Actions(this);
  connect(view, &QAbstractItemView::activated, m_actions, &Actions::photoActivate);
  m_menu = new PhotoMenu(m_actions, this);
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PhotoList::handleSelectionChanged);
  connect(view, &QWidget::customContextMenuRequested, m_menu, &PhotoMenu::popupFromTable);
}

PhotoList::~PhotoList() {
  // A field that loses the focus as the widgets go would still call in here.
  for (QWidget* w : findChildren<QWidget*>()) w->blockSignals(true);
  // The view goes with the form's widgets; it must not outlive the proxy it shows.
  m_ui->list->setModel(nullptr);
  delete m_ui;
}

QListView* PhotoList::list() const { return m_ui->list; }

void PhotoList::handleSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  m_menu->setPhoto(selected, deselected);
  if (Actions* shared = gui_actions()) shared->setPhotoSelection(m_actions->photoSelection());
  // Without a photo display the desktop's own viewer would open for every
  // photo the selection passes over: it opens on activation only.
  if (Actions::hasPhotoDisplay()) m_actions->photoView();
}

void PhotoList::handleTickEnd() {
  if (!m_scrollPending) return;
  m_scrollPending = false;
  m_ui->list->scrollToBottom();
}
