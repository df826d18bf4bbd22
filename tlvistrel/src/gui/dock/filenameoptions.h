// FilenameOptions: the "Filename Options" panel: the session name, unique tag
// and barcode (options, committed when their editing finishes), the session
// number (an option) and the sequence and batch numbers (the grid's, which
// it hands to every computer; the logic copies them back into the options),
// with a warning and Resync when the cameras' batch numbers disagree.
//
// A name or number is taken when its editing finishes (Enter or leaving the
// field), never per keystroke: each commit may reset the GRID's sequence
// number everywhere (resetSequenceNumOnEdit). A field the user is editing is
// not overwritten by a refresh.
//
// The barcode field also takes a scanner that types like a keyboard and ends
// each code with Enter; the field still holds the previous code when the
// next scan starts. The first edit after a completed code that merely
// appends to it drops that code, so the field holds only the new one; any
// other edit (the old code selected and typed over, a correction) is kept
// as it is. Main thread only.
#pragma once

#include <QString>
#include <QWidget>

#include "tl/core/version.h"
#include "tl/grid/gridclient.h"
#include "tl/grid/gridoptions.h"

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

 private:
  // The field's text is a completed code: the next scan replaces it.
  void completeBarcode(const QString& text);

  Ui::FilenameOptions* m_ui;
  tl::version_t m_version;  // the options' version last shown
  tl::grid_t* m_grid;       // the one registered with
  tl::gridclient_t m_client;
  bool m_newBarcode;
  QString m_lastBarcode;
};
