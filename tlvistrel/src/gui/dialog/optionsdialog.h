// OptionsDialog: the six pages of user options. show() reads the live
// options into the widgets; Apply and OK write back what the user changed
// (an option nobody touched keeps its stored value, even one the widgets
// cannot show), save the options file and commit. Values that would break
// the program are refused before anything is written: the message names the
// field, and its page comes forward with the field focused. Reset shows the
// defaults and takes effect only with Apply or OK; Cancel drops it. A save
// that fails is reported with the file's name, and OK then stays open.
// Main thread only.
#pragma once

#include <QHash>
#include <QVariant>

#include "gui/dialog/dialog.h"

struct options_t;
namespace Ui {
class OptionsDialog;
}

// "tcp://host:port" (port 1 to 65535) or "ipc://path".
bool optionsdialog_endpoint_is_valid(const QString& text);
// The validation status for an expression's text.
QString optionsdialog_validation_status(const QString& text);

class OptionsDialog : public Dialog {
  Q_OBJECT

 public:
  explicit OptionsDialog(QWidget* parent);
  ~OptionsDialog() override;
  OptionsDialog(const OptionsDialog&) = delete;
  OptionsDialog& operator=(const OptionsDialog&) = delete;

  // Whether a reset waits for Apply or OK.
  bool resetPending() const { return m_resetPending; }

 public Q_SLOTS:
  virtual void show();
  void accept() override;
  void reject() override;
  void handleReset();
  void handleApply();
  void handleBrowsePhotoPath();
  void handleBrowseCustomEditor();
  void handleEditor(bool isChecked);
  void handleFilenameExpression(const QString& text);
  void handleFilenameValidation(const QString& text);
  void handleInstallLightroomPlugin();

 private:
  void populate(const options_t& options);
  // Writes, saves and commits; false when refused or not saved.
  bool apply();
  // False (and the message shown) when a value to be written is refused.
  bool check();
  bool changed(const QObject* widget) const;
  void refuse(QWidget* field, const QString& why);

  Ui::OptionsDialog* m_ui;
  QHash<const QObject*, QVariant> m_shown;  // what populate put in each editor
  bool m_resetPending;
  bool m_photoPathPicked = false;  // browsed or typed since the last apply, the same folder included
};
