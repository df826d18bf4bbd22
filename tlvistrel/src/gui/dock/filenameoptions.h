// FilenameOptions: the "Filename Options" panel: the session name, unique tag,
// barcode and session number (options) and the sequence and batch numbers
// (the grid's, which it hands to every computer; the logic copies them back
// into the options), with a warning and Resync when the cameras' batch
// numbers disagree.
//
// What the panel shows is what the next photo gets: a name or number being
// typed is taken before every shot the desktop asks for (the application's
// shotRequested) and when its editing finishes (Enter or leaving the field);
// a name also at the latest one tick after the last keystroke, a number not
// (a half-typed number would reach every computer). One edit restarts the
// GRID's numbering everywhere (resetSequenceNumOnEdit) once, at its first
// commit, not at every key. A field the user is editing is not overwritten
// by a refresh.
//
// The barcode field also takes a scanner that types like a keyboard and ends
// each code with Enter; the field still holds the previous code when the
// next scan starts, and a code is taken at its Enter only (half a scan
// names no photo). The first edit after a completed code that merely
// appends to it drops that code, so the field holds only the new one; any
// other edit (the old code selected and typed over, a correction) is kept
// as it is. Main thread only.
#pragma once

#include <QString>
#include <QWidget>

#include "tl/core/version.h"
#include "tl/grid/gridoptions.h"

class QLineEdit;
namespace tl {
struct grid_t;
}
namespace Ui {
class FilenameOptions;
}

class FilenameOptions : public QWidget {
  Q_OBJECT

 public:
  explicit FilenameOptions(QWidget* parent = nullptr);
  ~FilenameOptions() override;

  // The scanner state: the next edit starts a new code; the last completed one.
  bool newBarcode() const { return m_newBarcode; }
  const QString& lastBarcode() const { return m_lastBarcode; }

 public Q_SLOTS:
  void populateOptions();
  void populateNumbering();
  void updateSessionName(const QString& text);
  void updateUniqueTag(const QString& text);
  void updateBarcode(const QString& text);
  void feedBarcode(const QString& text);
  void endBarcode();
  void updateSessionNum(int sessionNum);
  void updateSequenceNum(int sequenceNum);
  void updateBatchNum(int batchNum);
  void warningsUpdated(const tl::gridwarnings_t& warnings);
  void pasteSessionName();
  void pasteUniqueTag();
  void pasteBarcode();
  // Takes what is typed in the name fields and number boxes and not taken yet.
  void commitPending();
  // Takes what is typed in the two name fields and not taken yet.
  void commitNames();

 private:
  enum edit_t { EDIT_SessionName, EDIT_UniqueTag, EDIT_SessionNum, EDIT_COUNT };
  QLineEdit* editOf(edit_t edit) const;
  // Commits the field when it was typed in since its last commit.
  void takeEdit(edit_t edit);
  // Its editing finished: committed, and the next key starts a new edit.
  void endEdit(edit_t edit);
  // The field's text is a completed code: the next scan replaces it.
  void completeBarcode(const QString& text);

  Ui::FilenameOptions* m_ui;
  tl::version_t m_version;       // the options' version last shown
  tl::grid_t* m_grid;            // the one it hears of (gui_grid_signals)
  bool m_editReset[EDIT_COUNT];  // the edit under way has restarted the numbering
  bool m_newBarcode;
  QString m_lastBarcode;
};
