#include "gui/tab/tabtable.h"

#include <QAction>
#include <QByteArray>
#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <utility>

#include "appcontext.h"
#include "options.h"
#include "tl/core/log.h"

namespace {

class EditKeyFilter : public QObject {
 public:
  explicit EditKeyFilter(QTableView* table) : QObject(table), m_table(table) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::ShortcutOverride) {
      QKeyEvent* key = static_cast<QKeyEvent*>(event);
      const QModelIndex current = m_table->currentIndex();
      if (key->key() == Qt::Key_F2 && key->modifiers() == Qt::NoModifier && current.isValid() &&
          (current.flags() & Qt::ItemIsEditable)) {
        event->accept();
        return true;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QTableView* m_table;
};

// Sizes a table's columns to what their visible cells hold, wider only, at
// most a few times a second as rows arrive or change, while the table is
// shown; the first column the user resizes ends it. The last visible column
// stretches by itself.
class ColumnFitter : public QObject {
 public:
  // `resized` runs when the user's own width ends the fitting.
  ColumnFitter(QTableView* table, std::function<void()> resized)
      : QObject(table), m_table(table), m_resized(std::move(resized)), m_fitting(false) {
    setObjectName(QStringLiteral("columnFitter"));
    m_timer.setSingleShot(true);
    m_timer.setInterval(FIT_INTERVAL_MS);
    connect(&m_timer, &QTimer::timeout, this, [this] { fit(); });
    QHeaderView* header = table->horizontalHeader();
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
      if (m_fitting || logical == lastShown()) return;
      stop();
      if (m_resized) m_resized();
    });
    if (QAbstractItemModel* model = table->model()) {
      auto later = [this] {
        if (!m_timer.isActive()) m_timer.start();
      };
      connect(model, &QAbstractItemModel::rowsInserted, this, later);
      connect(model, &QAbstractItemModel::dataChanged, this, later);
      connect(model, &QAbstractItemModel::modelReset, this, later);
      connect(model, &QAbstractItemModel::layoutChanged, this, later);
    }
    // Only the rows on screen are measured: rows scrolled to are fitted too.
    connect(table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
      if (!m_timer.isActive()) m_timer.start();
    });
    table->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == m_table && event->type() == QEvent::Show && !m_timer.isActive()) m_timer.start();
    return QObject::eventFilter(watched, event);
  }

 private:
  static constexpr int FIT_INTERVAL_MS = 250;

  // The user's width from now on: nothing fits again, whenever the deletion comes.
  void stop() {
    m_timer.stop();
    m_table->removeEventFilter(this);
    m_table->horizontalHeader()->disconnect(this);
    if (m_table->model()) m_table->model()->disconnect(this);
    deleteLater();
  }

  int lastShown() const {
    const QHeaderView* h = m_table->horizontalHeader();
    for (int v = h->count() - 1; v >= 0; --v)
      if (!h->isSectionHidden(h->logicalIndex(v))) return h->logicalIndex(v);
    return -1;
  }

  void fit() {
    if (!m_table->isVisible()) return;
    QHeaderView* h = m_table->horizontalHeader();
    const int last = lastShown();
    m_fitting = true;
    for (int c = 0; c < h->count(); ++c) {
      if (c == last || h->isSectionHidden(c)) continue;
      const QAbstractItemView* view = m_table;  // public there
      const int want = std::max(view->sizeHintForColumn(c), h->sectionSizeHint(c));
      if (want > h->sectionSize(c)) h->resizeSection(c, want);
    }
    m_fitting = false;
  }

  QTableView* m_table;
  std::function<void()> m_resized;
  QTimer m_timer;
  bool m_fitting;
};

void take_edit_key(QTableView& table) { table.installEventFilter(new EditKeyFilter(&table)); }

bool restore_header(QHeaderView& header, const tl::buffer_t& state, const char* key,
                    const std::function<void()>& resized) {
  bool ok = true;
  if (tl::buffer_not_empty(state)) {
    const QByteArray bytes(reinterpret_cast<const char*>(tl::buffer_ptr(state)), int(state.num_bytes));
    // A state of another column count would restore sections the model has not.
    ok = header.restoreState(bytes) && header.count() == (header.model() ? header.model()->columnCount() : 0);
    if (!ok)
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                     "the table layout saved as %s does not restore; using the default layout", key);
  }
  // Sized from the cells on screen only: a table of thousands of rows stays quick.
  header.setResizeContentsPrecision(0);
  // A first start fits each column to its title, then to what its cells
  // hold as they fill, so none reads cut short while another stands empty.
  if (tl::buffer_is_empty(state) || !ok) {
    header.resizeSections(QHeaderView::ResizeToContents);
    if (QTableView* table = qobject_cast<QTableView*>(header.parent())) new ColumnFitter(table, resized);
  }
  header.setSectionsMovable(true);
  header.setStretchLastSection(true);
  header.setSectionResizeMode(QHeaderView::Interactive);
  return ok;
}

// "<count> <noun>, <count> selected".
QString selection_text(int rows, int selected, const char* noun) {
  return QCoreApplication::translate("tabtable", "%1, %2 selected")
      .arg(QString::fromStdString(tl::count_text(uint64_t(rows), noun)))
      .arg(selected);
}

}  // namespace

TabTable::TabTable(tl::buffer_t options_t::*state, const char* key, const char* noun)
    : m_state(state),
      m_key(key),
      m_noun(noun),
      m_table(nullptr),
      m_model(nullptr),
      m_columnsMenu(nullptr),
      m_selection(nullptr),
      m_chosen(false) {}

void TabTable::setup(QTableView* table, QSortFilterProxyModel* model, int column) {
  m_table = table;
  m_model = model;
  model->setDynamicSortFilter(true);
  model->setSortCaseSensitivity(Qt::CaseSensitive);
  table->setModel(model);
  table->setSortingEnabled(true);
  table->sortByColumn(column, Qt::AscendingOrder);
  table->verticalHeader()->hide();
  table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  table->setAlternatingRowColors(true);
  // What tells rows apart is often at the end of a cell ("VLP_281.jpg",
  // "D5300 · 0_17"): a cut gives up the middle.
  table->setTextElideMode(Qt::ElideMiddle);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void TabTable::setEditable(QAbstractItemDelegate* delegate) {
  m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  take_edit_key(*m_table);
  m_table->setItemDelegate(delegate);
}

void TabTable::restoreHeader(std::initializer_list<int> hidden) {
  appcontext_scope ctx;
  const tl::buffer_t& state = appcontext_options(ctx)->*m_state;
  QHeaderView& header = *m_table->horizontalHeader();
  if (tl::buffer_is_empty(state))
    for (int column : hidden) header.setSectionHidden(column, true);
  auto chosen = [this] { m_chosen = true; };
  m_chosen = restore_header(header, state, m_key, chosen) && tl::buffer_not_empty(state);
  QObject::connect(&header, &QHeaderView::sectionMoved, m_table, chosen);
  QObject::connect(&header, &QHeaderView::sortIndicatorChanged, m_table, chosen);
}

void TabTable::saveHeader() {
  appcontext_scope ctx;
  tl::buffer_t& state = appcontext_options(ctx)->*m_state;
  // The widths of a layout nobody chose are the fitting's of this session:
  // not kept, so the next start fits its own rows again.
  if (!m_chosen) {
    tl::buffer_clear(state);
    return;
  }
  const QByteArray bytes = m_table->horizontalHeader()->saveState();
  tl::buffer_set(state, bytes.constData(), size_t(bytes.size()));
}

QMenu* TabTable::addColumnsMenu(QPushButton* button, QWidget* parent) {
  m_columnsMenu = new QMenu(parent);
  QHeaderView* header = m_table->horizontalHeader();
  const QAbstractItemModel* model = header->model();
  const int n = model ? model->columnCount() : 0;
  for (int i = 0; i < n; ++i) {
    QAction* a = m_columnsMenu->addAction(model->headerData(i, Qt::Horizontal, Qt::DisplayRole).toString());
    a->setCheckable(true);
    a->setChecked(!header->isSectionHidden(i));
    QObject::connect(a, &QAction::toggled, parent, [this, header, i](bool visible) {
      header->setSectionHidden(i, !visible);
      m_chosen = true;
      saveHeader();
    });
  }
  button->setMenu(m_columnsMenu);
  return m_columnsMenu;
}

void TabTable::showSelection(QLabel* label) {
  m_selection = label;
  auto update = [this] { updateSelection(); };
  QObject::connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, label, update);
  QObject::connect(m_model, &QAbstractItemModel::rowsInserted, label, update);
  QObject::connect(m_model, &QAbstractItemModel::rowsRemoved, label, update);
  QObject::connect(m_model, &QAbstractItemModel::modelReset, label, update);
}

void TabTable::updateSelection() {
  const int selected = m_table->selectionModel() ? m_table->selectionModel()->selectedRows().size() : 0;
  m_selection->setText(selection_text(m_model->rowCount(), selected, m_noun));
}
