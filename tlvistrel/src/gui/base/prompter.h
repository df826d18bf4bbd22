// The one way the desktop asks the user something: every input dialog,
// message box, confirmation, error and folder dialog goes through the
// prompter in force. By default it runs Qt's own dialogs; a test installs one
// that records each question and answers it, so no dialog ever blocks a test.
#pragma once

#include <QColor>
#include <QFileDialog>
#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

class Prompter {
 public:
  virtual ~Prompter() = default;
  // A text prompt with normal echo, pre-filled with `value`; false when
  // cancelled, else `value` holds what was entered (empty or not).
  virtual bool text(QWidget* parent, const QString& title, const QString& label, QString& value);
  // An integer prompt starting at `value`; false when cancelled.
  virtual bool integer(QWidget* parent, const QString& title, const QString& label, int& value, int minimum,
                       int maximum, int step);
  // A modal message box; the button that closed it (Escape counts as the
  // box's escape button, Qt's rule).
  virtual QMessageBox::StandardButton message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                              const QString& text, QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton);
  // Runs the dialog modally (QDialog::exec) and gives its result.
  virtual int exec(QDialog& dialog);
  // Shows a box that must not block the program's tick; its owner keeps it.
  virtual void show(QWidget& box);
  // A folder, or empty when cancelled; `options` are the chooser's own.
  virtual QString folder(QWidget* parent, const QString& title, const QString& start, QFileDialog::Options options);
  // A file to open, or empty when cancelled.
  virtual QString openFile(QWidget* parent, const QString& title, const QString& start, const QString& filter);
  // A colour starting at `initial`, or an invalid colour when cancelled.
  virtual QColor colour(QWidget* parent, const QString& title, const QColor& initial);
};

Prompter& prompter();
// Null: Qt's dialogs again. The caller keeps the prompter alive while installed.
void prompter_set(Prompter* prompter);
// Tells the person that a folder, file or address could not be opened; `why`
// is the launcher's sentence naming it and what could not open it.
void prompter_open_failed(QWidget* parent, const QString& why);
