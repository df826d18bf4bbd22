// The confirmation family: a destructive command (cleaning download folders,
// deleting photos, formatting memory cards) runs only after the user ticked
// the enabling box, pressed the action button and confirmed once more in a
// warning box whose default is Cancel. Every showing starts locked. The
// members (CleanDialog, DeleteDialog, FormatDialog) differ only in their
// form and texts.
#pragma once

#include <QString>

#include "gui/base/guicontext.h"
#include "gui/dialog/dialog.h"

class QAbstractButton;
class QCheckBox;

class ConfirmationDialog : public Dialog {
  Q_OBJECT

 public:
  // exec(): 1 (Accepted) when the user confirmed twice, else 0.
  QAbstractButton* actionButton() const { return m_action; }
  QCheckBox* confirmation() const { return m_check; }

 public Q_SLOTS:
  int exec() override;
  void accept() override;

 protected:
  ConfirmationDialog(QWidget* parent, const char* title, const char* warningTitle, const char* warningText);
  // The form's action button and tick box, once the form is built.
  void bind(QAbstractButton* action, QAbstractButton* cancel, QCheckBox* check);
  // The second warning's text (translated).
  void setWarningText(const QString& text) { m_warningText = text; }

 private:
  QString m_warningTitle;
  QString m_warningText;
  QAbstractButton* m_action = nullptr;
  QCheckBox* m_check = nullptr;
};

// Asks `which` in its member, made for this one question and parentless,
// naming how many photos or cameras it is about (`count`, -1: not counted);
// true when the user confirmed twice. The application object hands it to the
// command object (guicontext.h).
bool confirmationdialog_ask(guiconfirmation_t which, int count = -1);
