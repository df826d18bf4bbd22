/*
 * Runs Qt's stock dialogs behind virtual methods, so an installed prompter can answer in their
 * place. Callers go through prompter() for each question, which picks the installed object or the
 * static default. Input methods write the caller's value only on acceptance.
 */
#include "gui/base/prompter.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QWidget>

namespace {
Prompter g_default;
Prompter* g_prompter = nullptr;
}  // namespace

bool Prompter::text(QWidget* parent, const QString& title, const QString& label, QString& value) {
  bool ok = false;
  const QString entered = QInputDialog::getText(parent, title, label, QLineEdit::Normal, value, &ok);
  // A cancelled getText() also returns an empty string, so only ok tells a cancel from an empty
  // entry.
  if (ok) value = entered;
  return ok;
}

bool Prompter::integer(QWidget* parent, const QString& title, const QString& label, int& value, int minimum,
                       int maximum, int step) {
  bool ok = false;
  // Qt holds the start value within the range: 12 with a maximum of 10 opens at 10, yet a cancel
  // leaves the caller's 12.
  const int entered = QInputDialog::getInt(parent, title, label, value, minimum, maximum, step, &ok);
  if (ok) value = entered;
  return ok;
}

QMessageBox::StandardButton Prompter::message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                              const QString& text, QMessageBox::StandardButtons buttons,
                                              QMessageBox::StandardButton defaultButton) {
  QMessageBox box(icon, title, text, buttons, parent);
  box.setDefaultButton(defaultButton);
  // Set before exec(), which would otherwise make the box block the whole application instead of
  // its parent's windows.
  box.setWindowModality(Qt::WindowModal);
  box.exec();
  // Read while the box still exists, since it owns the button and dies on return.
  return box.standardButton(box.clickedButton());
}

// The qualified call skips virtual dispatch, so a dialog whose own exec() goes through the
// prompter does not recurse.
int Prompter::exec(QDialog& dialog) { return dialog.QDialog::exec(); }

void Prompter::show(QWidget& box) {
  box.show();
  // Brings a box that was already open, perhaps behind others, to the front.
  box.raise();
}

QString Prompter::folder(QWidget* parent, const QString& title, const QString& start, QFileDialog::Options options) {
  return QFileDialog::getExistingDirectory(parent, title, start, options);
}

QString Prompter::openFile(QWidget* parent, const QString& title, const QString& start, const QString& filter) {
  return QFileDialog::getOpenFileName(parent, title, start, filter);
}

QColor Prompter::colour(QWidget* parent, const QString& title, const QColor& initial) {
  return QColorDialog::getColor(initial, parent, title);
}

Prompter& prompter() { return g_prompter ? *g_prompter : g_default; }
void prompter_set(Prompter* p) { g_prompter = p; }

void prompter_open_failed(QWidget* parent, const QString& why) {
  // Asked through prompter(), so an installed one receives this notice too.
  prompter().message(parent, QMessageBox::Warning, QObject::tr("Could not open"), why, QMessageBox::Ok,
                     QMessageBox::Ok);
}
