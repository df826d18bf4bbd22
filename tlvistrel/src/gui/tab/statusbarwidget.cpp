#include "gui/tab/statusbarwidget.h"

#include <QRegularExpression>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>

#include "gui/base/appsignals.h"
#include "gui/base/gridsignals.h"
#include "gui/base/guicontext.h"
#include "gui/base/warningcolour.h"
#include "gui/shell/actions.h"
#include "platformhelpers.h"
#include "tl/camera/gridfield.h"
#include "tl/core/debug.h"
#include "tl/core/msgnode.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridlabel.h"
#include "tl/grid/gridmsg.h"
#include "ui_statusbarwidget.h"

namespace {
const char* const NORMAL_COLOUR = "rgb(255,255,255)";
}  // namespace

statustext_t statusbar_camera_text(int32_t ready, int32_t present, int32_t lost, int32_t errors) {
  const int32_t total = present + lost;
  statustext_t out;
  out.text = ready == total ? StatusBarWidget::tr("%1 ready").arg(ready)
                            : StatusBarWidget::tr("%1 of %2 ready").arg(ready).arg(total);
  // A camera in Error is connected but takes no photo: it is not "ready".
  if (errors > 0) {
    const int32_t working = ready - errors;
    out.text = StatusBarWidget::tr("%1 of %2 ready, %3")
                   .arg(working)
                   .arg(total)
                   .arg(QString::fromStdString(tl::count_text(uint64_t(errors), "error")));
  }
  // A lost camera is one the rig misses without anybody having asked for it.
  if (lost > 0) out.text += StatusBarWidget::tr(", %1 lost").arg(lost);
  // With cameras there and none of them ready, nothing fires.
  out.warning = errors > 0 || lost > 0 || (total > 0 && ready - errors <= 0);
  return out;
}

QString statusbar_shot_text(uint32_t missed, uint32_t selected, uint32_t unreached) {
  if (missed == 0) return QString();
  const uint32_t of = selected > missed ? selected : missed;
  if (unreached == 0) return StatusBarWidget::tr("%1 of %2 did not fire: busy").arg(missed).arg(of);
  if (unreached >= missed) return StatusBarWidget::tr("%1 of %2 did not fire: not reached").arg(missed).arg(of);
  return StatusBarWidget::tr("%1 of %2 did not fire: %3 busy, %4 not reached")
      .arg(missed)
      .arg(of)
      .arg(missed - unreached)
      .arg(unreached);
}

QString statusbar_shot_text(const tl::gridshot_t& shot) {
  if (!tl::gridshot_is_complete(shot)) return QString();
  return statusbar_shot_text(uint32_t(tl::stringarray_size(shot.not_fired)), shot.num_selected,
                             tl::gridshot_count_unreached(gui_grid(), shot.not_fired));
}

QString statusbar_tooltip(const QString& text, const QStringList& notFired, const QString& heading) {
  if (notFired.isEmpty()) return text;
  constexpr int PER_LINE = 4;
  QString out = text + QLatin1Char('\n') + (heading.isEmpty() ? StatusBarWidget::tr("Did not fire:") : heading);
  const int shown = std::min(int(notFired.size()), STATUSBAR_NAMES_SHOWN);
  for (int i = 0; i < shown; ++i) {
    out += i % PER_LINE == 0 ? QStringLiteral("\n") : QStringLiteral(", ");
    out += notFired[i];
  }
  if (notFired.size() > shown) out += StatusBarWidget::tr("\nand %1 more").arg(notFired.size() - shown);
  return out;
}

QString statusbar_failure_text(uint16_t msgId, int cameras) {
  // The commands by the names the desktop gives them.
  QString name;
  switch (msgId) {
    case tl::GRIDMSG_CheckClocks: name = StatusBarWidget::tr("Check camera clocks"); break;
    case tl::GRIDMSG_SyncClocks: name = StatusBarWidget::tr("Synchronise to local time"); break;
    case tl::GRIDMSG_Format: name = StatusBarWidget::tr("Format"); break;
    case tl::GRIDMSG_Connect: name = StatusBarWidget::tr("Connect"); break;
    case tl::GRIDMSG_Disconnect: name = StatusBarWidget::tr("Disconnect"); break;
    case tl::GRIDMSG_Autofocus: name = StatusBarWidget::tr("Focus"); break;
    case tl::GRIDMSG_Identify: name = StatusBarWidget::tr("Identify"); break;
    case tl::GRIDMSG_SetProperty:
    case tl::GRIDMSG_IncrementProperty: name = StatusBarWidget::tr("Setting a property"); break;
    case tl::GRIDMSG_EnableLiveview: name = StatusBarWidget::tr("Live view"); break;
    default: name = to_QString(tl::gridmsg_to_str(tl::gridmsg_t(msgId))); break;
  }
  // "failed" last: a text the corner elides keeps its ends.
  return StatusBarWidget::tr("%1: %2 failed")
      .arg(name, QString::fromStdString(tl::count_text(uint64_t(cameras), "camera")));
}

namespace {

struct shortening_t {
  const char* pattern;   // a whole clause
  const char* shorter;   // its shorter wording, \1... for the pattern's numbers and words
  const char* shortest;  // its count and outcome alone
};

// The corner's long clauses in a few words each: their counts and outcome
// kept, the rest (a photo's name, why) left to the tooltip. A clause none
// of them matches (another language's) is elided as it stands.
const shortening_t SHORTENINGS[] = {
    {R"(Rolled back to .+: (\d+) photos? deleted)", "Rolled back: \\1 deleted", "\\1 rolled back"},
    {R"((\d+) photos? deleted)", "\\1 deleted", "\\1 deleted"},
    {R"(1 photo kept: its folder is not there)", "1 kept: no folder", "1 kept"},
    {R"((\d+) photos kept: their folder is not there)", "\\1 kept: no folder", "\\1 kept"},
    {R"(1 file left: not the photo's own)", "1 file left", "1 left"},
    {R"((\d+) files left: not the photos' own)", "\\1 files left", "\\1 left"},
    {R"(Clean: the photo folder went, with (\d+) photos?)", "Clean: \\1 removed", "\\1 cleaned"},
    {R"(Clean: the photo folder went)", "Clean: folder removed", "Cleaned"},
    {R"(Clean: (\d+) photos? removed, (\d+) other files? left)", "Clean: \\1 removed, \\2 left", "\\1 cleaned"},
    {R"(Clean: (\d+) photos? removed)", "Clean: \\1 removed", "\\1 cleaned"},
    {R"((\d+) photos? in other folders kept)", "\\1 kept elsewhere", "\\1 kept"},
    {R"(sent to (\d+) other computers?)", "\\1 more computers", "+\\1 computers"},
    {R"((\d+) of (\d+) did not fire: busy)", "\\1 of \\2 busy", "\\1/\\2 busy"},
    {R"((\d+) of (\d+) did not fire: not reached)", "\\1 of \\2 not reached", "\\1 not reached"},
    {R"((\d+) of (\d+) did not fire: (\d+) busy, (\d+) not reached)", "\\1 of \\2 missed", "\\1/\\2 missed"},
    {R"((\d+) of (\d+) ready, (\d+) lost)", "\\1/\\2 ready, \\3 lost", "\\1/\\2, \\3 lost"},
    {R"((\d+) shown again)", "\\1 shown", "\\1 shown"},
    {R"((.+): (\d+) cameras? failed)", "\\1: \\2 failed", "\\2 failed"},
};

// The clause in the shorter wording, or with `shortest` the shortest one.
QString shorten_clause(const QString& clause, bool shortest) {
  for (const shortening_t& s : SHORTENINGS) {
    const QRegularExpression re(QRegularExpression::anchoredPattern(QString::fromUtf8(s.pattern)));
    const QRegularExpressionMatch m = re.match(clause);
    if (!m.hasMatch()) continue;
    QString out = QString::fromUtf8(shortest ? s.shortest : s.shorter);
    for (int i = m.lastCapturedIndex(); i >= 1; --i) out.replace(QStringLiteral("\\%1").arg(i), m.captured(i));
    return out;
  }
  return clause;
}

}  // namespace

QStringList statusbar_shorter_texts(const QString& text) {
  const QStringList clauses = text.split(QStringLiteral("; "));
  QStringList shorter, shortest;
  for (const QString& c : clauses) {
    shorter << shorten_clause(c, false);
    shortest << shorten_clause(c, true);
  }
  QStringList out;
  auto add = [&](const QString& t) {
    if (t != text && !out.contains(t)) out << t;
  };
  add(shorter.join(QStringLiteral("; ")));
  add(shortest.join(QStringLiteral("; ")));
  // Shorter still: the first clause, the others counted ("+1"), the whole
  // in the tooltip.
  if (clauses.size() > 1) {
    add(StatusBarWidget::tr("%1 (+%2)").arg(shorter.first()).arg(clauses.size() - 1));
    add(StatusBarWidget::tr("%1 +%2").arg(shortest.first()).arg(clauses.size() - 1));
  } else {
    add(shortest.first());
  }
  return out;
}

StatusBarWidget::StatusBarWidget(QWidget* parent)
    : QWidget(parent),
      m_ui(new Ui::StatusBarWidget),
      m_busy(false),
      m_ready(-1),
      m_present(-1),
      m_lost(-1),
      m_errors(-1),
      m_shotSerial(0),
      m_shotSelected(0),
      m_shotUnreached(0),
      m_shotsOverlap(false),
      m_shotChanged(false),
      m_noteStays(false),
      m_failedId(0),
      m_failedPending(false),
      m_noteChanged(false),
      m_fallback(false) {
  m_ui->setupUi(this);
  m_ui->progressTransfers->setRange(0, 100);
  m_ui->progressTransfers->hide();
  m_ui->buttonCancelTransfers->hide();
  m_ui->buttonBusyIcon->hide();
  m_ui->labelStatusText->setAccessibleName(m_ui->labelStatusText->text());
  m_ui->labelStatusText->setToolTip(m_ui->labelStatusText->text());
  m_ui->buttonStatusIcon->setProperty("warning", false);
  AppSignals* app = gui_app_signals();
  TL_ASSERT(app != nullptr);
  if (!app) return;
  connect(app, &AppSignals::tick, this, &StatusBarWidget::updateStatus);
  connect(app, &AppSignals::transfersChanged, this, &StatusBarWidget::updateTransfers);
  connect(&gui_grid_signals(), &GridSignals::requestShotDone, this, &StatusBarWidget::requestShotDone,
          Qt::DirectConnection);
  connect(&gui_grid_signals(), &GridSignals::commandFailed, this, &StatusBarWidget::commandFailed,
          Qt::DirectConnection);
  connect(app, &AppSignals::statusMessage, this, [this](const char* text) { showNote(QString::fromUtf8(text)); });
  connect(app, &AppSignals::statusWarning, this, [this](const QString& text) { showNote(text, QStringList(), true); });
  m_noteTimer.setSingleShot(true);
  m_noteTimer.setInterval(NOTE_MS);
  connect(&m_noteTimer, &QTimer::timeout, this, [this] { showNote(QString()); });
  connect(m_ui->buttonCameraIcon, &QToolButton::clicked, gui_actions(), &Actions::cameraShoot);
  connect(m_ui->buttonCancelTransfers, &QPushButton::clicked, gui_actions(), &Actions::photoCancelTransfers);
}

StatusBarWidget::~StatusBarWidget() { delete m_ui; }

QSize StatusBarWidget::sizeHint() const {
  QSize hint = QWidget::sizeHint();
  // The tab widget gives its corner the width asked for and squeezes the
  // tabs into what is left: ask for no more than the tabs leave.
  const QTabWidget* tabs = qobject_cast<const QTabWidget*>(parentWidget());
  if (!tabs || tabs->cornerWidget(Qt::TopRightCorner) != this) return hint;
  const QTabBar* bar = tabs->tabBar();
  const QWidget* left = tabs->cornerWidget(Qt::TopLeftCorner);
  const int room =
      tabs->width() - std::max(bar->x(), 0) - bar->sizeHint().width() - (left && left->isVisible() ? left->width() : 0);
  hint.setWidth(std::max(minimumSizeHint().width(), std::min(hint.width(), room)));
  return hint;
}

void StatusBarWidget::updateStatus() {
  tl::grid_t& grid = gui_grid();
  const tl::gridstatus_t& s = tl::grid_get_status(grid);
  const bool busy = tl::msgnode_is_pending(grid.grid_msgnode);
  const int32_t ready = int32_t(s.cameras_connected);
  const int32_t present = int32_t(s.cameras_available);
  const int32_t lost = int32_t(s.cameras_lost);
  const int32_t errors = int32_t(s.cameras_error);
  // A shot that left cameras out is shown until a later one fires them all.
  const bool in_flight = shotsInFlight();
  takeOwnShot(in_flight);
  // Nothing on its way: the next shot to end is one sent after these.
  if (!in_flight) m_shotsOverlap = false;
  // A miss of cameras the shot could not reach (lost, their computer away)
  // gives way to the rig's state once every camera is back and ready; the
  // log keeps it, and so does the tooltip, as the last shot's.
  if (!m_shotText.isEmpty() && m_shotUnreached > 0 && !in_flight && !busy && lost == 0 && errors == 0 && present > 0 &&
      ready == present) {
    m_pastText = m_shotText;
    m_pastNames = m_shotNames;
    m_shotText.clear();
    m_shotNames.clear();
    m_shotKeys.clear();
    m_shotUnreached = 0;
    m_shotChanged = true;
  }
  const bool shot_changed = m_shotChanged || m_noteChanged;
  m_shotChanged = false;
  m_noteChanged = false;
  const bool fallback = tl::grid_photos_to_fallback(grid);
  if (!shot_changed && busy == m_busy && ready == m_ready && present == m_present && lost == m_lost &&
      errors == m_errors && fallback == m_fallback)
    return;
  m_fallback = fallback;
  m_busy = busy;
  m_ready = ready;
  m_present = present;
  m_lost = lost;
  m_errors = errors;
  QString text;
  bool warning = false;
  if (busy) {
    text = tr("Busy");
  } else {
    const statustext_t t = statusbar_camera_text(ready, present, lost, errors);
    text = t.text;
    warning = t.warning;
    if (!m_shotText.isEmpty()) {
      text = warning ? tr("%1; %2").arg(text, m_shotText) : m_shotText;
      warning = true;
    }
  }
  // Photos not where the user asked for them, for as long as that lasts.
  if (fallback) {
    const QString where = tr("photos go to the fallback folder %1").arg(to_QString(grid.options.camera.fallback_path));
    text = tr("%1; %2").arg(text, where);
    warning = true;
  }
  // A note says what a command did; the colour and the light stay the
  // counts', but for a command that failed.
  if (!m_note.isEmpty()) text = m_note;
  if (!m_noteNames.isEmpty() || m_noteStays) warning = true;
  m_ui->labelStatusText->setText(text);
  m_ui->labelStatusText->setShorterTexts(statusbar_shorter_texts(text));
  m_ui->labelStatusText->setAccessibleName(text);
  QString tip = !m_note.isEmpty() ? statusbar_tooltip(text, m_noteNames, tr("Failed on:"))
                                  : statusbar_tooltip(text, busy ? QStringList() : m_shotNames);
  if (m_shotText.isEmpty() && !m_pastText.isEmpty())
    tip += QStringLiteral("\n\n") + statusbar_tooltip(tr("Last shot: %1").arg(m_pastText), m_pastNames);
  m_ui->labelStatusText->setToolTip(tip);
  m_ui->labelStatusText->setAccessibleDescription(tip);
  // Set again, a style sheet re-polishes the label: only a new colour is set.
  const QString colour = QStringLiteral("color: %1;").arg(QLatin1String(warning ? WARNING_COLOUR_NAME : NORMAL_COLOUR));
  if (m_ui->labelStatusText->styleSheet() != colour) m_ui->labelStatusText->setStyleSheet(colour);
  // The light's picture comes from the style sheet, by this property.
  QToolButton* light = m_ui->buttonStatusIcon;
  if (light->property("warning").toBool() != warning) {
    light->setProperty("warning", warning);
    light->setAccessibleName(warning ? tr("Cameras need attention") : tr("Cameras ready"));
    light->style()->unpolish(light);
    light->style()->polish(light);
  }
  m_ui->buttonStatusIcon->setVisible(!busy);
  m_ui->buttonBusyIcon->setVisible(busy);
}

void StatusBarWidget::updateTransfers() {
  const tl::gridstatus_t& s = tl::grid_get_status(gui_grid());
  // Queued pulls include those begun; the progress is over all of them.
  const uint32_t n = s.transfers_pending;
  if (n != 0) {
    m_ui->progressTransfers->setFormat(tr("%1 transfers").arg(n));
    m_ui->progressTransfers->setValue(int(s.transfer_progress > 100 ? 100 : s.transfer_progress));
    m_ui->progressTransfers->show();
    m_ui->buttonCancelTransfers->show();
  } else {
    m_ui->progressTransfers->hide();
    m_ui->buttonCancelTransfers->hide();
  }
}

bool StatusBarWidget::shotsInFlight() const { return tl::grid_shot_in_flight(gui_grid()); }

void StatusBarWidget::shotDone(const tl::stringarray_t& notFired, uint32_t numSelected, bool inFlight) {
  // A shot after it is newer news than a command's failure or a warning
  // (the caller draws what changed).
  if (m_noteStays) {
    m_note.clear();
    m_noteNames.clear();
    m_noteStays = false;
    m_noteChanged = true;
  }
  if (!m_shotsOverlap) {
    m_shotKeys.clear();
    m_shotSelected = 0;
    // Newer news: the retired miss leaves the tooltip.
    if (!m_pastText.isEmpty()) m_shotChanged = true;
    m_pastText.clear();
    m_pastNames.clear();
  }
  m_shotsOverlap = inFlight;
  for (size_t i = 0; i < tl::stringarray_size(notFired); ++i) {
    const QString key = to_QString(tl::stringarray_get(notFired, i));
    if (!m_shotKeys.contains(key)) m_shotKeys << key;
  }
  m_shotSelected = std::max(m_shotSelected, numSelected);
  tl::stringarray_scope keys;
  for (const QString& k : m_shotKeys) tl::stringarray_append(keys, k.toUtf8().constData());
  m_shotUnreached = tl::gridshot_count_unreached(gui_grid(), keys);
  const QString text = statusbar_shot_text(uint32_t(m_shotKeys.size()), m_shotSelected, m_shotUnreached);
  QStringList names;
  if (!m_shotKeys.isEmpty()) {
    tl::stringarray_scope labels;
    tl::gridlabel_cameras(gui_grid(), keys, labels);
    for (size_t i = 0; i < tl::stringarray_size(labels); ++i) names << to_QString(tl::stringarray_get(labels, i));
  }
  if (text == m_shotText && names == m_shotNames) return;
  m_shotText = text;
  m_shotNames = names;
  m_shotChanged = true;
}

void StatusBarWidget::takeOwnShot(bool inFlight) {
  const tl::gridshot_t& own = tl::grid_last_shot(gui_grid());
  if (!tl::gridshot_is_complete(own) || own.serial == m_shotSerial) return;
  m_shotSerial = own.serial;
  shotDone(own.not_fired, own.num_selected, inFlight);
}

void StatusBarWidget::requestShotDone(const tl::stringarray_t& notFired, uint32_t numSelected) {
  // An own shot that ended unseen by a tick ended while this one was on its way.
  takeOwnShot(true);
  shotDone(notFired, numSelected, shotsInFlight());
}

void StatusBarWidget::commandFailed(uint16_t msgId, const tl::stringarray_t& cameraKeys) {
  // Each computer answers for its own cameras: one command's failures add up
  // while its note is shown and other computers' answers are still to come;
  // the same command sent again is told afresh.
  if (m_failedId != msgId || m_note.isEmpty() || !m_failedPending) m_failedKeys.clear();
  bool pending = false;
  for (const tl::gridcommand_t& e : gui_grid().commands) pending = pending || e.msg_id == msgId;
  for (size_t i = 0; i < tl::stringarray_size(cameraKeys); ++i) {
    const QString key = to_QString(tl::stringarray_get(cameraKeys, i));
    if (!m_failedKeys.contains(key)) m_failedKeys << key;
  }
  if (m_failedKeys.isEmpty()) return;
  tl::stringarray_scope keys, labels;
  for (const QString& k : m_failedKeys) tl::stringarray_append(keys, k.toUtf8().constData());
  tl::gridlabel_cameras(gui_grid(), keys, labels);
  QStringList names;
  for (size_t i = 0; i < tl::stringarray_size(labels); ++i) names << to_QString(tl::stringarray_get(labels, i));
  // A failure stays until something newer is to be told.
  showNote(statusbar_failure_text(msgId, int(m_failedKeys.size())), names, true);
  m_failedId = msgId;
  m_failedPending = pending;
}

void StatusBarWidget::showNote(const QString& text, const QStringList& failedOn, bool stays) {
  m_note = text;
  m_noteNames = failedOn;
  m_noteStays = stays && !text.isEmpty();
  m_failedId = 0;
  m_noteChanged = true;
  if (text.isEmpty() || m_noteStays)
    m_noteTimer.stop();
  else
    m_noteTimer.start();
  updateStatus();
}
