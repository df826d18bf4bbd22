#include "gui/dock/logwidget.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <algorithm>

#include "appcontext.h"
#include "gui/base/appsignals.h"
#include "gui/base/guicontext.h"
#include "options.h"
#include "tl/core/channel.h"
#include "tl/core/debug.h"
#include "tl/core/time.h"
#include "ui_logwidget.h"

namespace {

const tl::loglevel_t k_levels[] = {tl::LOGLEVEL_Info, tl::LOGLEVEL_Verbose, tl::LOGLEVEL_Trace};
// Example and Test are nobody's to switch.
const tl::logmodule_t k_modules[] = {
    tl::LOGMODULE_App,      tl::LOGMODULE_Camera, tl::LOGMODULE_Database, tl::LOGMODULE_Font,    tl::LOGMODULE_General,
    tl::LOGMODULE_Graphics, tl::LOGMODULE_Image,  tl::LOGMODULE_Message,  tl::LOGMODULE_Network, tl::LOGMODULE_Script};
constexpr int NUM_LEVELS = 3;
constexpr int NUM_MODULES = 10;

// A marker takes no line of the history: it shares the block of a line,
// after a line separator (one block, two lines on the screen).
const QChar k_separator = QChar::LineSeparator;

// What inserting one line is taken to cost before the viewer has measured
// it: into a document with room, and into a full one, where every line in
// also takes the oldest out (several times dearer; guessed high, since a
// guess too low makes one long tick).
constexpr double FIRST_INSERT_NS_PER_LINE = 2000.0;
constexpr double FIRST_FULL_INSERT_NS_PER_LINE = 20000.0;
// The share of the tick the insertion is planned into; reading the channel
// and scrolling take the rest.
constexpr double INSERT_SHARE = 0.7;

int clamp_history(int lines) { return std::min(std::max(lines, VIEWER_MIN_HISTORY), VIEWER_MAX_HISTORY); }

// The blocks inserting `text` adds to a document (each of its line ends).
int blocks_in(const QString& text) {
  int n = 0;
  const int size = text.size();
  for (int i = 0; i < size; ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n')) continue;
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) ||
        c == QChar(0xFDD1))
      ++n;
  }
  return n;
}

int64_t elapsed_us(int64_t since) {
  return tl::time_compute_units(tl::time_counter() - since, tl::TIMEUNIT_Microseconds);
}

}  // namespace

LogWidget::LogWidget(QWidget* parent)
    : QWidget(parent),
      m_ui(new Ui::LogWidget),
      m_menu(nullptr),
      m_attached(false),
      m_refusedShown(0),
      m_skipped(0),
      m_insertNsPerLine(FIRST_INSERT_NS_PER_LINE),
      m_fullInsertNsPerLine(FIRST_FULL_INSERT_NS_PER_LINE),
      m_pauseDropped(0) {
  qRegisterMetaType<logwidgetdata_t>("logwidgetdata_t");
  m_ui->setupUi(this);
  int lines = 4000;
  {
    appcontext_scope ctx;
    lines = clamp_history(appcontext_options(ctx)->lineHistory);
  }
  m_ui->spinLineHistory->setKeyboardTracking(false);
  m_ui->spinLineHistory->setRange(VIEWER_MIN_HISTORY, VIEWER_MAX_HISTORY);
  {
    const QSignalBlocker blocker(m_ui->spinLineHistory);
    m_ui->spinLineHistory->setValue(lines);
  }
  QPlainTextEdit* view = m_ui->textLog;
  view->setUndoRedoEnabled(false);
  view->setReadOnly(true);
  view->setMaximumBlockCount(lines);

  m_menu = new QMenu(this);
  QWidgetAction* action = new QWidgetAction(m_menu);
  QWidget* panel = new QWidget(m_menu);
  QHBoxLayout* row = new QHBoxLayout(panel);
  for (tl::loglevel_t level : k_levels) {
    QGroupBox* group = new QGroupBox(to_QString_level(level), panel);
    QVBoxLayout* column = new QVBoxLayout(group);
    for (tl::logmodule_t module : k_modules) {
      QCheckBox* check = new QCheckBox(QString::fromUtf8(tl::string_cstr(tl::logmodule_to_str(module))), group);
      check->setObjectName(
          QStringLiteral("checkLog%1%2")
              .arg(to_QString_level(level), QString::fromUtf8(tl::string_cstr(tl::logmodule_to_str(module)))));
      check->setProperty("loglevel", QVariant::fromValue(logwidgetdata_t{level, module}));
      check->setChecked(tl::log_is_enabled(level, module));
      connect(check, &QCheckBox::toggled, this, &LogWidget::enableLog);
      column->addWidget(check);
    }
    row->addWidget(group);
  }
  action->setDefaultWidget(panel);
  m_menu->addAction(action);
  m_ui->buttonLogLevels->setMenu(m_menu);

  AppSignals* app = gui_app_signals();
  if (TL_ASSERT(app != nullptr)) {
    connect(app, &AppSignals::tick, this, &LogWidget::consumeLog);
    connect(m_ui->buttonBrowse, &QPushButton::clicked, app, &AppSignals::locateLogRequested);
  }
  connect(m_ui->spinLineHistory, QOverload<int>::of(&QSpinBox::valueChanged), this, &LogWidget::updateLineHistory);
  connect(m_ui->checkPause, &QCheckBox::toggled, this, &LogWidget::checkPauseBuffer);
  connect(m_ui->buttonClear, &QPushButton::clicked, view, &QPlainTextEdit::clear);

  // The reader drains on this thread, on every tick: lines come from now on.
  tl::channel_t& channel = tl::log_channel();
  if (!tl::channel_is_attached(channel)) {
    tl::log_attach();
    m_attached = true;
  }
  m_refusedShown = tl::log_channel_refused();
}

LogWidget::~LogWidget() {
  // A field that loses the focus as the widgets go would still call in here.
  for (QWidget* w : findChildren<QWidget*>()) w->blockSignals(true);
  if (m_attached) tl::log_detach();
  delete m_ui;
}

QString LogWidget::to_QString_level(tl::loglevel_t level) {
  return QString::fromUtf8(tl::string_cstr(tl::loglevel_to_str(level)));
}

QPlainTextEdit* LogWidget::view() const { return m_ui->textLog; }

QCheckBox* LogWidget::levelCheck(tl::loglevel_t level, tl::logmodule_t module) const {
  return m_menu->findChild<QCheckBox*>(
      QStringLiteral("checkLog%1%2")
          .arg(to_QString_level(level), QString::fromUtf8(tl::string_cstr(tl::logmodule_to_str(module)))));
}

QString LogWidget::notShownText(uint64_t count) {
  return tr("\u2026 %1 not shown here (see the log file)")
      .arg(QString::fromStdString(tl::count_text(count, "log line")));
}

int LogWidget::history() const { return clamp_history(m_ui->spinLineHistory->value()); }

void LogWidget::holdLine(const char* text, size_t n) {
  m_paused.emplace_back(text, n);
  if (int64_t(m_paused.size()) > history()) {
    m_paused.pop_front();
    ++m_pauseDropped;
  }
}

void LogWidget::consumeLog() {
  tl::channel_t& channel = tl::log_channel();
  if (!tl::channel_is_attached(channel)) return;
  // Taken before the reads: the note after this tick's lines counts only lines refused before they were read.
  const uint64_t refused = tl::log_channel_refused();
  const bool paused = m_ui->checkPause->isChecked();
  const size_t lines = size_t(history());
  const int64_t start = tl::time_counter();
  const double budget_ns = double(VIEWER_TICK_MS) * 1e6 * INSERT_SHARE;
  // Lines in past the history push the oldest out: the dearer rate.
  const size_t blocks = size_t(m_ui->textLog->document()->blockCount());
  const bool full = blocks >= lines;
  const double per_line = full ? m_fullInsertNsPerLine : m_insertNsPerLine;
  m_batch.clear();
  m_starts.clear();
  uint64_t dropped = 0;
  const void* data = nullptr;
  size_t size = 0;
  size_t read = 0;
  for (;;) {
    // What the lines read so far will take to insert counts against the tick.
    // One line is always taken: an insert slowed once (the thread preempted on
    // a loaded machine) must not leave a rate that refuses every later line,
    // and only an insert measures the rate again.
    const size_t kept = std::min(m_starts.size() + 1, lines);
    const double insert_ns = paused ? 0.0 : per_line * double(kept);
    if (read > 0 && double(elapsed_us(start)) * 1000.0 + insert_ns >= budget_ns) break;
    if (!tl::channel_read(channel, data, size)) break;
    ++read;
    const char* text = static_cast<const char*>(data);
    size_t n = size;
    if (n > 0 && text[n - 1] == '\0') --n;
    if (paused) {
      holdLine(text, n);
    } else {
      m_starts.push_back(m_batch.size());
      m_batch.append(text, n);
      if (m_starts.size() > lines) {
        m_starts.pop_front();
        ++dropped;
      }
    }
    tl::channel_discard(channel);
  }
  const uint64_t missed = refused - m_refusedShown;
  m_refusedShown = refused;
  if (paused) {
    m_pauseDropped += missed;
    return;
  }
  if (m_starts.empty() && missed == 0) return;
  QString text;
  if (!m_starts.empty()) {
    size_t begin = m_starts.front();
    size_t end = m_batch.size();
    if (end > begin && m_batch[end - 1] == '\n') --end;
    text = QString::fromUtf8(m_batch.data() + begin, int(end - begin));
  }
  if (missed != 0) {
    if (!text.isEmpty()) text += k_separator;
    text += notShownText(missed);
  }
  const int64_t before = tl::time_counter();
  appendToView(text, dropped != 0);
  const double taken = double(elapsed_us(before)) * 1000.0;
  if (!m_starts.empty()) {
    double& rate = (full || blocks + m_starts.size() > lines) ? m_fullInsertNsPerLine : m_insertNsPerLine;
    rate = 0.7 * rate + 0.3 * (taken / double(m_starts.size()));
  }
  m_skipped += dropped;
}

void LogWidget::appendToView(const QString& text, bool replaceAll) {
  QPlainTextEdit* view = m_ui->textLog;
  QTextDocument* doc = view->document();
  // More lines than the view keeps: those before them would all go at once.
  const int added = blocks_in(text) + (doc->isEmpty() ? 0 : 1);
  if (replaceAll || added >= history()) view->clear();
  // A selection the user is making stays; otherwise the view follows the end.
  const bool follow = !view->textCursor().hasSelection();
  // Moving the view's cursor, or scrolling it while its viewport paints,
  // lays out every line between the old top and the new end; with painting
  // held, the scroll bar jumps to the end and only the last screenful,
  // found from the bottom up, is laid out.
  QWidget* port = view->viewport();
  const bool painting = port->updatesEnabled();
  if (follow) port->setUpdatesEnabled(false);
  // The document's own block limit lays out each line it drops: the oldest
  // go here first, by position. Two edits, so the lines kept keep their layout.
  const int excess = doc->isEmpty() ? 0 : doc->blockCount() + added - history();
  if (excess > 0) {
    QTextCursor cut(doc);
    cut.beginEditBlock();
    cut.setPosition(doc->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
    cut.removeSelectedText();
    cut.endEditBlock();
  }
  QTextCursor cursor(doc);
  cursor.beginEditBlock();
  cursor.setPosition(doc->characterCount() - 1);
  if (!doc->isEmpty()) cursor.insertBlock();
  cursor.insertText(text);
  cursor.endEditBlock();
  if (!follow) return;
  QScrollBar* bar = view->verticalScrollBar();
  bar->setValue(bar->maximum());
  port->setUpdatesEnabled(painting);
}

void LogWidget::updateLineHistory(int lines) {
  lines = clamp_history(lines);
  {
    appcontext_scope ctx;
    appcontext_options(ctx)->lineHistory = lines;
  }
  m_ui->textLog->setMaximumBlockCount(lines);
  while (int64_t(m_paused.size()) > lines) {
    m_paused.pop_front();
    ++m_pauseDropped;
  }
}

void LogWidget::enableLog(bool on) {
  const QObject* check = sender();
  if (!check) return;
  const QVariant v = check->property("loglevel");
  if (!v.isValid() || v.userType() != qMetaTypeId<logwidgetdata_t>()) return;
  const logwidgetdata_t data = v.value<logwidgetdata_t>();
  tl::log_enable(data.level, data.module, on);
}

void LogWidget::checkPauseBuffer(bool paused) {
  if (paused || (m_paused.empty() && m_pauseDropped == 0)) return;
  QString text;
  if (m_pauseDropped != 0) {
    text = notShownText(m_pauseDropped);
    if (!m_paused.empty()) text += k_separator;
  }
  std::string held;
  for (const std::string& line : m_paused) held += line;
  if (!held.empty() && held.back() == '\n') held.pop_back();
  text += QString::fromUtf8(held.data(), int(held.size()));
  m_paused.clear();
  m_pauseDropped = 0;
  appendToView(text, false);
}
