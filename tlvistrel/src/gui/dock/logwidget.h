// LogWidget: the "Log Viewer" panel: the program's log live, every thread's
// lines, drained from the log channel on every tick into a read-only view
// that keeps the newest `lineHistory` lines; Pause (the lines that arrive
// meanwhile are held and shown when it ends), Clear, Locate Log File, and the
// Info, Verbose and Trace levels switched per module for the whole process.
//
// The viewer is the log channel's one reader: it attaches the channel when it
// is made (on the GUI thread, which drains it) and detaches it when it goes.
// A tick's drain, the insertion included, keeps within VIEWER_TICK_MS: lines
// still waiting come on the next ticks in their order. Lines the view could
// not show (the channel was full, or a pause held more than the history)
// are one line "… N log lines not shown here (see the log file)" where they
// were; the file and standard output have them all.
//
// A marker takes no line of the history: it shares the block of the line
// before or after the gap, after a line separator.
//
// A burst of more lines than the history costs no more than inserting the
// history: lines the view would drop at once are counted, not inserted. Once
// the history is full, the oldest lines go by position before new ones come
// in, and the view follows the end by its scroll bar: it lays out only the
// lines it shows, never those on their way out.
// Main thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <deque>
#include <string>

#include "tl/core/log.h"

class QCheckBox;
class QMenu;
class QPlainTextEdit;
namespace Ui {
class LogWidget;
}

// What a level and module check box switches (its "loglevel" property).
struct logwidgetdata_t {
  tl::loglevel_t level;
  tl::logmodule_t module;
};
Q_DECLARE_METATYPE(logwidgetdata_t)

// The longest a tick's drain takes, insertion included.
constexpr int64_t VIEWER_TICK_MS = 5;
// The lines one view may keep.
constexpr int VIEWER_MIN_HISTORY = 1;
constexpr int VIEWER_MAX_HISTORY = 999999;

class LogWidget : public QWidget {
  Q_OBJECT

 public:
  explicit LogWidget(QWidget* parent = nullptr);
  ~LogWidget() override;

  QPlainTextEdit* view() const;
  QMenu* levelsMenu() const { return m_menu; }
  // The check box of a level (Info, Verbose, Trace) and module, or null.
  QCheckBox* levelCheck(tl::loglevel_t level, tl::logmodule_t module) const;
  // Lines a burst brought past the history, counted and never inserted.
  uint64_t skippedLines() const { return m_skipped; }
  // Lines held by the pause now.
  size_t pausedLines() const { return m_paused.size(); }

  // The marker line for `count` lines (no line end).
  static QString notShownText(uint64_t count);

 public Q_SLOTS:
  void consumeLog();
  void updateLineHistory(int lines);
  void enableLog(bool on);
  void checkPauseBuffer(bool paused);

 private:
  static QString to_QString_level(tl::loglevel_t level);
  int history() const;
  void appendToView(const QString& text, bool replaceAll);
  void holdLine(const char* text, size_t n);

  Ui::LogWidget* m_ui;
  QMenu* m_menu;
  bool m_attached;          // this viewer attached the channel
  uint64_t m_refusedShown;  // the channel's refusals told of so far
  uint64_t m_skipped;
  double m_insertNsPerLine;          // what inserting a line took lately
  double m_fullInsertNsPerLine;      // the same into a full document
  std::deque<std::string> m_paused;  // newest lines while paused, each with its line end
  uint64_t m_pauseDropped;           // lines the pause could not hold (oldest first)
  std::string m_batch;               // one tick's lines
  std::deque<size_t> m_starts;       // where each of them starts in m_batch
};
