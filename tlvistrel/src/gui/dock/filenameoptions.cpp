#include "gui/dock/filenameoptions.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QSpinBox>

#include "appcontext.h"
#include "gui/base/appsignals.h"
#include "gui/base/gridsignals.h"
#include "gui/base/guicontext.h"
#include "gui/base/warningcolour.h"
#include "gui/shell/actions.h"
#include "options.h"
#include "platformhelpers.h"
#include "tl/core/debug.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridaction.h"
#include "ui_filenameoptions.h"

namespace {

// What every change of a name or number the filenames draw on does next;
// `reset` is false for the later commits of one edit.
void reset_numbers_and_commit(options_t& options, bool reset) {
  tl::grid_t& grid = gui_grid();
  if (reset && options.resetSequenceNumOnEdit) tl::grid_set_sequence_num(grid, 1);
  if (reset && options.resetBatchNumOnEdit) tl::grid_set_batch_num(grid, 1);
  options_commit(options, grid);
}

// True when the option changed.
bool commit_text(tl::string_t options_t::*member, const QString& text, bool reset) {
  appcontext_scope ctx;
  options_t& options = *appcontext_options(ctx);
  tl::string_scope value;
  string_set(value, text);
  if (tl::string_eq(value, options.*member)) return false;
  tl::string_set(options.*member, value);
  reset_numbers_and_commit(options, reset);
  return true;
}

// A number typed into the box and not taken yet, within its range.
bool typed_number(const QSpinBox* spin, int& value) {
  if (!spin->hasAcceptableInput()) return false;
  bool ok = false;
  value = spin->locale().toInt(spin->cleanText(), &ok);
  return ok && value != spin->value() && value >= spin->minimum() && value <= spin->maximum();
}

// The user is changing the field: a refresh leaves it alone.
bool editing(const QLineEdit* edit) { return edit->hasFocus() && edit->isModified(); }
bool editing(const QSpinBox* spin) {
  return spin->hasFocus() && spin->cleanText() != spin->locale().toString(spin->value());
}

void set_text(QLineEdit* edit, const tl::string_t& option) {
  const QString text = to_QString(option);
  if (edit->text() != text && !editing(edit)) edit->setText(text);
}

void set_value(QSpinBox* spin, int32_t value) {
  if (spin->value() == value || editing(spin)) return;
  const QSignalBlocker blocker(spin);
  spin->setValue(value);
}

// A number typed past the box's range comes back clamped to it.
uint32_t number_of(int n) { return n < 1 ? 1u : uint32_t(n); }

}  // namespace

FilenameOptions::FilenameOptions(QWidget* parent)
    : QWidget(parent), m_ui(new Ui::FilenameOptions), m_grid(&gui_grid()), m_editReset{}, m_newBarcode(true) {
  tl::version_init(m_version);
  m_ui->setupUi(this);
  for (QSpinBox* spin : {m_ui->spinSessionNum, m_ui->spinSequenceNum, m_ui->spinBatchNum})
    spin->setKeyboardTracking(false);
  m_ui->warningBatchNum->hide();
  AppSignals* app = gui_app_signals();
  if (TL_ASSERT(app != nullptr)) {
    connect(app, &AppSignals::optionsChanged, this, &FilenameOptions::populateOptions);
    connect(app, &AppSignals::numberingChanged, this, &FilenameOptions::populateNumbering);
    connect(m_ui->buttonResyncBatchNum, &QPushButton::clicked, gui_actions(), &Actions::syncBatchNumber);
    connect(app, &AppSignals::shotRequested, this, &FilenameOptions::commitPending);
    connect(app, &AppSignals::tickBegin, this, &FilenameOptions::commitNames);
  }
  // A name is taken once its editing finishes, and meanwhile at every tick
  // and before every shot asked for here (commitPending). A number is taken
  // when its editing finishes (keyboard tracking is off) and before a shot,
  // never half typed: 150 is not sent as 1, 15, 150.
  connect(m_ui->textSessionName, &QLineEdit::editingFinished, this, [this] { endEdit(EDIT_SessionName); });
  connect(m_ui->textUniqueTag, &QLineEdit::editingFinished, this, [this] { endEdit(EDIT_UniqueTag); });
  connect(m_ui->spinSessionNum, &QSpinBox::editingFinished, this, [this] { m_editReset[EDIT_SessionNum] = false; });
  connect(m_ui->textBarcode, &QLineEdit::textEdited, this, &FilenameOptions::feedBarcode);
  connect(m_ui->textBarcode, &QLineEdit::editingFinished, this, &FilenameOptions::endBarcode);
  connect(m_ui->spinSessionNum, QOverload<int>::of(&QSpinBox::valueChanged), this, &FilenameOptions::updateSessionNum);
  connect(m_ui->spinSequenceNum, QOverload<int>::of(&QSpinBox::valueChanged), this,
          &FilenameOptions::updateSequenceNum);
  connect(m_ui->spinBatchNum, QOverload<int>::of(&QSpinBox::valueChanged), this, &FilenameOptions::updateBatchNum);
  connect(m_ui->buttonDecrSessionNum, &QPushButton::clicked, m_ui->spinSessionNum, &QSpinBox::stepDown);
  connect(m_ui->buttonIncrSessionNum, &QPushButton::clicked, m_ui->spinSessionNum, &QSpinBox::stepUp);
  connect(m_ui->buttonDecrSequenceNum, &QPushButton::clicked, m_ui->spinSequenceNum, &QSpinBox::stepDown);
  connect(m_ui->buttonIncrSequenceNum, &QPushButton::clicked, m_ui->spinSequenceNum, &QSpinBox::stepUp);
  connect(m_ui->buttonDecrBatchNum, &QPushButton::clicked, m_ui->spinBatchNum, &QSpinBox::stepDown);
  connect(m_ui->buttonIncrBatchNum, &QPushButton::clicked, m_ui->spinBatchNum, &QSpinBox::stepUp);
  connect(m_ui->buttonPasteSessionName, &QPushButton::clicked, this, &FilenameOptions::pasteSessionName);
  connect(m_ui->buttonPasteUniqueTag, &QPushButton::clicked, this, &FilenameOptions::pasteUniqueTag);
  connect(m_ui->buttonPasteBarcode, &QPushButton::clicked, this, &FilenameOptions::pasteBarcode);
  connect(&gui_grid_signals(), &GridSignals::warningsUpdated, this, &FilenameOptions::warningsUpdated,
          Qt::DirectConnection);
  populateOptions();
  populateNumbering();
  warningsUpdated(tl::grid_get_warnings(*m_grid));
}

FilenameOptions::~FilenameOptions() {
  // A field that loses the focus as the widgets go would still call in here.
  for (QWidget* w : findChildren<QWidget*>()) w->blockSignals(true);
  delete m_ui;
  tl::version_term(m_version);
}

void FilenameOptions::populateOptions() {
  appcontext_scope ctx;
  const options_t& options = *appcontext_options(ctx);
  if (tl::version_eq(m_version, options.version)) return;
  tl::version_set(m_version, options.version);
  set_text(m_ui->textSessionName, options.sessionName);
  set_text(m_ui->textUniqueTag, options.uniqueTag);
  const QString barcode = to_QString(options.barcode);
  if (m_ui->textBarcode->text() != barcode && !editing(m_ui->textBarcode)) {
    m_ui->textBarcode->setText(barcode);
    completeBarcode(barcode);
  }
  set_value(m_ui->spinSessionNum, options.sessionNum);
}

void FilenameOptions::populateNumbering() {
  appcontext_scope ctx;
  const options_t& options = *appcontext_options(ctx);
  set_value(m_ui->spinSequenceNum, options.sequenceNum);
  set_value(m_ui->spinBatchNum, options.batchNum);
}

void FilenameOptions::updateSessionName(const QString& text) { commit_text(&options_t::sessionName, text, true); }
void FilenameOptions::updateUniqueTag(const QString& text) { commit_text(&options_t::uniqueTag, text, true); }
void FilenameOptions::updateBarcode(const QString& text) { commit_text(&options_t::barcode, text, true); }

QLineEdit* FilenameOptions::editOf(edit_t edit) const {
  return edit == EDIT_SessionName ? m_ui->textSessionName : edit == EDIT_UniqueTag ? m_ui->textUniqueTag : nullptr;
}

void FilenameOptions::takeEdit(edit_t edit) {
  QLineEdit* field = editOf(edit);
  if (!field || !field->isModified()) return;
  field->setModified(false);
  tl::string_t options_t::*member = edit == EDIT_SessionName ? &options_t::sessionName : &options_t::uniqueTag;
  // The numbering restarts once for the edit, not at every commit of it.
  if (commit_text(member, field->text(), !m_editReset[edit])) m_editReset[edit] = true;
}

void FilenameOptions::endEdit(edit_t edit) {
  takeEdit(edit);
  m_editReset[edit] = false;
}

void FilenameOptions::commitNames() {
  takeEdit(EDIT_SessionName);
  takeEdit(EDIT_UniqueTag);
}

void FilenameOptions::commitPending() {
  commitNames();
  // A number typed and not entered yet; setting it sends it as Enter would.
  for (QSpinBox* spin : {m_ui->spinSessionNum, m_ui->spinSequenceNum, m_ui->spinBatchNum}) {
    int value = 0;
    if (typed_number(spin, value)) spin->setValue(value);
  }
}

void FilenameOptions::feedBarcode(const QString& text) {
  if (!m_newBarcode) return;
  QString next = text;
  // Only an edit that appended to the old code drops it: a scan that starts
  // while the field still holds the last one.
  if (!m_lastBarcode.isEmpty() && text.startsWith(m_lastBarcode) && text.size() > m_lastBarcode.size())
    next = text.mid(m_lastBarcode.size());
  m_newBarcode = false;
  m_lastBarcode.clear();
  if (next != text) m_ui->textBarcode->setText(next);
}

void FilenameOptions::endBarcode() {
  m_ui->textBarcode->setModified(false);
  const QString text = m_ui->textBarcode->text();
  updateBarcode(text);
  completeBarcode(text);
}

void FilenameOptions::completeBarcode(const QString& text) {
  m_newBarcode = true;
  m_lastBarcode = text;
}

void FilenameOptions::updateSessionNum(int sessionNum) {
  appcontext_scope ctx;
  options_t& options = *appcontext_options(ctx);
  if (options.sessionNum == sessionNum) return;
  options.sessionNum = sessionNum;
  // A number still being typed restarts the numbering once, at its first commit.
  const bool typing = m_ui->spinSessionNum->hasFocus();
  reset_numbers_and_commit(options, !(typing && m_editReset[EDIT_SessionNum]));
  if (typing) m_editReset[EDIT_SessionNum] = true;
}

void FilenameOptions::updateSequenceNum(int sequenceNum) {
  tl::grid_set_sequence_num(gui_grid(), number_of(sequenceNum));
}
void FilenameOptions::updateBatchNum(int batchNum) { tl::grid_set_batch_num(gui_grid(), number_of(batchNum)); }

void FilenameOptions::warningsUpdated(const tl::gridwarnings_t& warnings) {
  const bool mismatch = warnings.batch_mismatch;
  if (m_ui->warningBatchNum->isVisibleTo(this) != mismatch) m_ui->warningBatchNum->setVisible(mismatch);
  // Normal is the style sheet's own colour, whatever sheet is in use.
  m_ui->labelBatchNum->setStyleSheet(mismatch ? QStringLiteral("color: %1;").arg(QLatin1String(WARNING_COLOUR_NAME))
                                              : QString());
}

namespace {

// The clipboard's text into the emptied field, without a signal on the way.
QString paste_into(QLineEdit* edit) {
  const QSignalBlocker blocker(edit);
  edit->clear();
  edit->paste();
  edit->setModified(false);
  return edit->text();
}

}  // namespace

void FilenameOptions::pasteSessionName() {
  m_editReset[EDIT_SessionName] = false;
  updateSessionName(paste_into(m_ui->textSessionName));
}
void FilenameOptions::pasteUniqueTag() {
  m_editReset[EDIT_UniqueTag] = false;
  updateUniqueTag(paste_into(m_ui->textUniqueTag));
}

void FilenameOptions::pasteBarcode() {
  const QString text = paste_into(m_ui->textBarcode);
  updateBarcode(text);
  // A pasted code is complete: the next scan replaces it, not appends to it.
  completeBarcode(text);
}
