// [SECTION] Options to widgets
// [SECTION] Widgets to options
// [SECTION] Editors
#include "gui/dialog/optionsdialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyle>

#include "appcontext.h"
#include "appinfo.h"
#include "arguments.h"
#include "gui/base/appsignals.h"
#include "gui/base/guicontext.h"
#include "gui/base/prompter.h"
#include "gui/shell/actions.h"
#include "lrplugin.h"
#include "options.h"
#include "platformhelpers.h"
#include "tl/camera/camerametadata.h"
#include "tl/camera/photofilename.h"
#include "tl/core/context.h"
#include "tl/core/debug.h"
#include "tl/core/ownfolder.h"
#include "tl/core/regexp.h"
#include "tl/core/vcard.h"
#include "tl/grid/gridaction.h"
#include "tl/grid/gridcamera.h"
#include "ui_optionsdialog.h"

namespace {

// The filename preview shows a name that a long session name and expression
// make as wide as they like: the label asks for no width of its own and,
// when its room is short, draws the name with its middle given up (the
// folder's start and the number and extension stay), the whole in its
// tooltip. Its text stays whole for readers and screen readers.
bool optionspreview_is_cut(const QLabel* label) {
  // A text exactly as wide as the room is not cut. The painting and the tooltip both ask this
  // function, so a shortened name comes with a tooltip.
  return label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width();
}

// After the text or the room changed: the tooltip holds the whole when cut.
void optionspreview_refresh_tooltip(QLabel* label) {
  label->setToolTip(optionspreview_is_cut(label) ? label->text() : QString());
}

// Draws the label's text in place of the label when it is too wide, by filtering the label's
// events. The label is its parent and deletes it, so whoever creates one need not keep the
// pointer.
class OptionsPreviewElision : public QObject {
 public:
  explicit OptionsPreviewElision(QLabel* label) : QObject(label), m_label(label) {
    // Ignored makes the layout disregard the width the text asks for, so a long name cannot widen
    // the dialog; the vertical policy is kept.
    label->setSizePolicy(QSizePolicy::Ignored, label->sizePolicy().verticalPolicy());
    label->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != m_label) return false;
    // A resize renews the tooltip and then falls through to the next test, which returns false so
    // that the label handles the event itself.
    if (event->type() == QEvent::Resize) optionspreview_refresh_tooltip(m_label);
    if (event->type() != QEvent::Paint || !optionspreview_is_cut(m_label)) return false;
    QPainter painter(m_label);
    const QRect room = m_label->contentsRect();
    const QString shown = m_label->fontMetrics().elidedText(m_label->text(), Qt::ElideMiddle, room.width());
    m_label->style()->drawItemText(&painter, room,
                                   int(QStyle::visualAlignment(m_label->layoutDirection(), m_label->alignment())),
                                   m_label->palette(), m_label->isEnabled(), shown, QPalette::WindowText);
    // Returning true stops the label from painting its full text over the shortened one.
    return true;
  }

 private:
  QLabel* m_label;
};

// Ties a widget's object name to an option through a pointer to member, so populate and apply can
// loop over tables. The name has to match the form exactly: findChild returns null for an unknown
// name and both loops then pass over that row without a word.
struct boolbinding_t {
  const char* widget;
  bool options_t::*field;
};
struct textbinding_t {
  const char* widget;
  tl::string_t options_t::*field;
};
struct intbinding_t {
  const char* widget;
  int32_t options_t::*field;
};

// The loops look these up as QAbstractButton, which covers check boxes and radio buttons alike.
// check_autoConnect is not listed, because populate and apply leave it alone when
// arguments_lightroom() holds.
const boolbinding_t k_checks[] = {
    {"check_wakeScreenSaver", &options_t::wakeScreenSaver},
    {"check_showMismatchWarning", &options_t::showMismatchWarning},
    {"check_showCameraLostPopup", &options_t::showCameraLostPopup},
    {"check_autoLoadScript", &options_t::autoLoadScript},
    {"check_autoSynchroniseTime", &options_t::autoSynchroniseTime},
    {"check_autoScanBarcode", &options_t::autoScanBarcode},
    {"check_filterBarcodeScanning", &options_t::filterBarcodeScanning},
    {"check_resetSequenceNum", &options_t::resetSequenceNum},
    {"check_resetSequenceNumOnEdit", &options_t::resetSequenceNumOnEdit},
    {"check_resetBatchNum", &options_t::resetBatchNum},
    {"check_resetBatchNumOnEdit", &options_t::resetBatchNumOnEdit},
    {"check_autofillSessionName", &options_t::autofillSessionName},
    {"check_autofillUniqueTag", &options_t::autofillUniqueTag},
    {"check_enableAPI", &options_t::enableAPI},
    {"check_apiLiveviewConsumer", &options_t::apiLiveviewConsumer},
    {"check_enableLightroomPlugin", &options_t::enableLightroomPlugin},
    {"check_checkForUpdates", &options_t::checkForUpdates},
    {"check_enablePhotoDisplay", &options_t::enablePhotoDisplay},
    {"check_persistPhotos", &options_t::persistPhotos},
    {"check_startMinimised", &options_t::startMinimised},
    {"check_allowShutdownFromLightroom", &options_t::allowShutdownFromLightroom},
    {"check_validateFilenames", &options_t::validateFilenames},
    {"check_useCustomEditor", &options_t::useCustomEditor},
};
// The photo folder is not in this table, as its text goes through folder_text and dirname_set
// before it is stored.
const textbinding_t k_edits[] = {
    {"text_filenameExpression", &options_t::filenameExpression},
    {"text_filenameValidation", &options_t::filenameValidation},
    {"text_applicationName", &options_t::applicationName},
    {"text_barcodeCameraFilter", &options_t::barcodeCameraFilter},
    {"text_customEditor", &options_t::customEditor},
    {"text_apiServerEndpoint", &options_t::apiServerEndpoint},
    {"text_apiPublisherEndpoint", &options_t::apiPublisherEndpoint},
};
const textbinding_t k_combos[] = {
    {"combo_defaultStorage", &options_t::defaultStorage},
    {"combo_defaultFocusMode", &options_t::defaultFocusMode},
};
const intbinding_t k_spins[] = {
    {"spin_defaultLiveviewFPS", &options_t::defaultLiveviewFPS},
    {"spin_defaultVideoFPS", &options_t::defaultVideoFPS},
};

// Reduces an editor to one comparable value for the snapshot in m_shown. Other widgets, such as
// labels, give an invalid QVariant, and populate does not record them.
QVariant value_of(const QObject* w) {
  if (const QAbstractButton* b = qobject_cast<const QAbstractButton*>(w)) return b->isChecked();
  if (const QLineEdit* e = qobject_cast<const QLineEdit*>(w)) return e->text();
  if (const QComboBox* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
  if (const QSpinBox* s = qobject_cast<const QSpinBox*>(w)) return s->value();
  return QVariant();
}

// The text of the photo folder as the options store it: absolute, '/' separators.
QString folder_text(const QString& text) { return QDir::fromNativeSeparators(QDir::cleanPath(text.trimmed())); }

}  // namespace

bool optionsdialog_endpoint_is_valid(const QString& text) {
  static const QRegularExpression tcp(QStringLiteral("^tcp://([^\\s:/]+|\\[[0-9A-Fa-f:.]+\\]):([0-9]{1,5})$"));
  static const QRegularExpression ipc(QStringLiteral("^ipc://\\S+$"));
  const QRegularExpressionMatch m = tcp.match(text);
  if (m.hasMatch()) {
    const int port = m.captured(2).toInt();
    return port >= 1 && port <= 65535;
  }
  return ipc.match(text).hasMatch();
}

QString optionsdialog_validation_status(const QString& text) {
  if (text.isEmpty()) return OptionsDialog::tr("Regular expression is empty");
  tl::string_scope pattern;
  string_set(pattern, text);
  const char* reason = nullptr;
  bool refused = false;
  // The check may fail without giving a reason, as a null or an empty text, so both are tested
  // before the reason is shown.
  if (!tl::regexp_check(pattern, reason, refused))
    return reason && *reason ? OptionsDialog::tr("Regular expression is invalid: %1").arg(QString::fromUtf8(reason))
                             : OptionsDialog::tr("Regular expression is invalid");
  return OptionsDialog::tr("Regular expression is valid");
}

OptionsDialog::OptionsDialog(QWidget* parent)
    : Dialog(parent, "Options"), m_ui(new Ui::OptionsDialog), m_resetPending(false) {
  setWindowTitle(tr("%1 Options").arg(gui_product_name()));
  m_ui->setupUi(this);
  // Set again because setupUi may have put the form's own title in its place.
  setWindowTitle(tr("%1 Options").arg(gui_product_name()));
  m_ui->tabs->setCurrentIndex(0);
  TL_ASSERT(gui_app_signals() != nullptr);
  const appinfo_t* info = appinfo_get();
  const QString docs = info ? to_QString(info->docs_url) : QString();
  // The label shows the address as rich text, so characters such as & have to be escaped.
  m_ui->label_DocsWebsite->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(docs.toHtmlEscaped()));
  const QString lightroom = docs + QStringLiteral("/lightroom");
  m_ui->label_LightroomInstructions->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(lightroom.toHtmlEscaped()));
  m_ui->combo_defaultStorage->clear();
  // The item texts are also the stored values: populate finds them with findText and apply writes
  // currentText. A renamed item would no longer match options saved under its old text.
  m_ui->combo_defaultStorage->addItems({QStringLiteral("Disk"), QStringLiteral("Card"), QStringLiteral("Both")});
  m_ui->combo_defaultStorage->setCurrentIndex(0);
  m_ui->combo_defaultFocusMode->clear();
  m_ui->combo_defaultFocusMode->addItems({QStringLiteral("Not set"), QStringLiteral("AF Single"),
                                          QStringLiteral("AF Continuous"), QStringLiteral("AF Auto"),
                                          QStringLiteral("MF")});
  m_ui->combo_defaultFocusMode->setCurrentIndex(0);
  // populate and apply make the same test, so in this mode the box is neither filled nor stored.
  if (arguments_lightroom()) m_ui->check_autoConnect->setEnabled(false);
  // Screen readers name each editor by its label.
  m_ui->label_defaultStorage->setBuddy(m_ui->combo_defaultStorage);
  m_ui->label_defaultFocusMode->setBuddy(m_ui->combo_defaultFocusMode);
  m_ui->label_defaultLiveviewFPS->setBuddy(m_ui->spin_defaultLiveviewFPS);
  m_ui->label_defaultVideoFPS->setBuddy(m_ui->spin_defaultVideoFPS);
  m_ui->label_filenameExpression->setBuddy(m_ui->text_filenameExpression);
  m_ui->label_filenamePreview->setBuddy(m_ui->labelFilenamePreview);
  new OptionsPreviewElision(m_ui->labelFilenamePreview);
  m_ui->label_apiPublisherEndpoint->setBuddy(m_ui->text_apiPublisherEndpoint);
  m_ui->label_apiServerEndpoint->setBuddy(m_ui->text_apiServerEndpoint);
  m_ui->label_filenameValidation->setBuddy(m_ui->text_filenameValidation);
  m_ui->label_validationStatus->setBuddy(m_ui->labelFilenameValidationStatus);
  // A button, not a bar across the page.
  m_ui->buttonInstallLightroomPlugin->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  m_ui->text_photoPath->setAccessibleName(m_ui->groupPhotoPath->title());
  // textEdited is emitted when the user types, not on setText, so filling the form does not count
  // as picking a folder. Typing the same path again does count, which comparing texts could not
  // tell.
  connect(m_ui->text_photoPath, &QLineEdit::textEdited, this, [this] { m_photoPathPicked = true; });
  m_ui->text_customEditor->setAccessibleName(tr("Custom editor"));
  m_ui->text_applicationName->setAccessibleName(m_ui->groupApplicationName->title());
  m_ui->text_barcodeCameraFilter->setAccessibleName(tr("Camera filter expression"));

  connect(m_ui->buttonOK, &QPushButton::clicked, this, &OptionsDialog::accept);
  connect(m_ui->buttonCancel, &QPushButton::clicked, this, &OptionsDialog::reject);
  connect(m_ui->buttonApply, &QPushButton::clicked, this, &OptionsDialog::handleApply);
  connect(m_ui->buttonResetOptions, &QPushButton::clicked, this, &OptionsDialog::handleReset);
  connect(m_ui->buttonBrowsePhotoPath, &QPushButton::clicked, this, &OptionsDialog::handleBrowsePhotoPath);
  connect(m_ui->buttonBrowseCustomEditor, &QPushButton::clicked, this, &OptionsDialog::handleBrowseCustomEditor);
  connect(m_ui->buttonInstallLightroomPlugin, &QPushButton::clicked, this,
          &OptionsDialog::handleInstallLightroomPlugin);
  // Both buttons lead to handleEditor, which ignores the signal's argument and reads the custom
  // editor button itself.
  connect(m_ui->check_useCustomEditor, &QRadioButton::toggled, this, &OptionsDialog::handleEditor);
  connect(m_ui->radioEditorDefault, &QRadioButton::toggled, this, &OptionsDialog::handleEditor);
  connect(m_ui->text_filenameExpression, &QLineEdit::textChanged, this, &OptionsDialog::handleFilenameExpression);
  connect(m_ui->text_filenameValidation, &QLineEdit::textChanged, this, &OptionsDialog::handleFilenameValidation);
  connect(m_ui->check_filterBarcodeScanning, &QCheckBox::toggled, m_ui->text_barcodeCameraFilter,
          &QLineEdit::setEnabled);
}

OptionsDialog::~OptionsDialog() { delete m_ui; }

// ---- [SECTION] Options to widgets ---------------------------------------------------------------

void OptionsDialog::populate(const options_t& o) {
  // Fills the widgets from a record and then notes what each one shows, so that changed can tell
  // the user's edits from values that were merely displayed. It runs for the live options and for
  // the defaults of a reset.
  m_shown.clear();
  m_ui->text_photoPath->setText(to_QString(o.photoPath));
  for (const textbinding_t& b : k_edits)
    if (QLineEdit* e = findChild<QLineEdit*>(QLatin1String(b.widget))) e->setText(to_QString(o.*b.field));
  for (const boolbinding_t& b : k_checks)
    if (QAbstractButton* c = findChild<QAbstractButton*>(QLatin1String(b.widget))) c->setChecked(o.*b.field);
  // This button has no option of its own; it shows the opposite of useCustomEditor.
  m_ui->radioEditorDefault->setChecked(!o.useCustomEditor);
  if (!arguments_lightroom()) m_ui->check_autoConnect->setChecked(o.autoConnect);
  // A stored value that is no item leaves the selection as it was.
  for (const textbinding_t& b : k_combos)
    if (QComboBox* c = findChild<QComboBox*>(QLatin1String(b.widget))) {
      const int i = c->findText(to_QString(o.*b.field));
      if (i >= 0) c->setCurrentIndex(i);
    }
  for (const intbinding_t& b : k_spins)
    if (QSpinBox* s = findChild<QSpinBox*>(QLatin1String(b.widget))) s->setValue(o.*b.field);
  // The handlers are called directly because toggled and textChanged are not emitted when a widget
  // already held the new value, and then the enabled states would not be settled.
  handleEditor(true);
  m_ui->text_barcodeCameraFilter->setEnabled(m_ui->check_filterBarcodeScanning->isChecked());
  // In k_edits the expression is set before the application name, so the preview made by its
  // signal may still use the old name. This call makes it anew with all the fields in place.
  handleFilenameExpression(m_ui->text_filenameExpression->text());
  handleFilenameValidation(m_ui->text_filenameValidation->text());
  // The snapshot comes last and holds what the widgets show, not what the record says. If a spin
  // box starting at 1 turns a stored 0 into 1, the snapshot holds 1, and an untouched box does not
  // overwrite the 0.
  for (QObject* w : findChildren<QWidget*>()) {
    const QVariant v = value_of(w);
    if (v.isValid()) m_shown.insert(w, v);
  }
}

void OptionsDialog::show() {
  // Each showing starts from the live options, so a reset or a folder pick left over from an
  // earlier showing must not count.
  m_resetPending = false;
  m_photoPathPicked = false;
  {
    // populate calls handleFilenameExpression, which opens another appcontext_scope inside this
    // one, so these scopes have to nest.
    appcontext_scope ctx;
    populate(*appcontext_options(ctx));
  }
  QDialog::show();
}

// ---- [SECTION] Widgets to options ---------------------------------------------------------------

bool OptionsDialog::changed(const QObject* widget) const {
  // After a reset every shown value is written: the defaults are only shown.
  if (m_resetPending) return true;
  auto it = m_shown.find(widget);
  // A widget that the snapshot does not know counts as changed, so its value is written rather
  // than lost.
  return it == m_shown.end() || it.value() != value_of(widget);
}

void OptionsDialog::refuse(QWidget* field, const QString& why) {
  // Climbs from the field through its parents until one of them is a page of the tab widget. The
  // page is brought to the front before the message, so the user sees the field that is meant and
  // it can take the focus afterwards.
  for (QWidget* p = field; p; p = p->parentWidget()) {
    const int page = m_ui->tabs->indexOf(p);
    if (page >= 0) {
      m_ui->tabs->setCurrentIndex(page);
      break;
    }
  }
  prompter().message(this, QMessageBox::Warning, tr("%1 Options").arg(gui_product_name()), why, QMessageBox::Ok,
                     QMessageBox::Ok);
  field->setFocus();
  if (QLineEdit* e = qobject_cast<QLineEdit*>(field)) e->selectAll();
}

// Tests the edited values in turn, stops at the first one refused and points the user to it. It is
// more than a test: an edited photo folder is created on the way. Since apply calls it before
// touching the options, a refusal leaves them unchanged.
bool OptionsDialog::check() {
  Ui::OptionsDialog& ui = *m_ui;
  // An expression is checked when it is written, or when its switch will be on.
  struct expression_t {
    QLineEdit* edit;
    QCheckBox* on;
    const char* name;
  };
  const expression_t expressions[] = {
      {ui.text_filenameValidation, ui.check_validateFilenames, QT_TR_NOOP("Filename Validation")},
      {ui.text_barcodeCameraFilter, ui.check_filterBarcodeScanning, QT_TR_NOOP("Camera Filter Expression")},
  };
  for (const expression_t& x : expressions) {
    const QString text = x.edit->text();
    // An expression is passed over when it is empty, or when neither its text was edited nor its
    // switch newly turned on. A bad one stored long ago with its switch off therefore does not
    // keep the user from changing other options.
    if (text.isEmpty() || (!changed(x.edit) && !(x.on->isChecked() && changed(x.on)))) continue;
    tl::string_scope pattern;
    string_set(pattern, text);
    const char* reason = nullptr;
    bool refused = false;
    if (!tl::regexp_check(pattern, reason, refused)) {
      refuse(x.edit, tr("The %1 \"%2\" is not a usable regular expression: %3")
                         .arg(tr(x.name), text, QString::fromUtf8(reason ? reason : "invalid")));
      return false;
    }
  }
  // An untouched path is not tested, so a stored folder that cannot be reached just now does not
  // block the other options.
  if (changed(ui.text_photoPath)) {
    const QString folder = folder_text(ui.text_photoPath->text());
    if (folder.isEmpty() || QDir::isRelativePath(folder)) {
      refuse(ui.text_photoPath, tr("The Photo Download Directory must be a full path, not \"%1\".").arg(folder));
      return false;
    }
    // A folder made here is the program's: its Clean may remove it whole.
    tl::string_scope path;
    string_set(path, folder);
    if (!tl::ownfolder_make(path, tl::get_empty_str())) {
      refuse(ui.text_photoPath, tr("The Photo Download Directory \"%1\" cannot be created.").arg(folder));
      return false;
    }
  }
  if (ui.check_useCustomEditor->isChecked() && (changed(ui.text_customEditor) || changed(ui.check_useCustomEditor))) {
    // A name without a folder is looked up on PATH, as the launcher's
    // start of the program does.
    const QString text = ui.text_customEditor->text();
    // findExecutable returns an empty path when nothing on PATH matches; the QFileInfo is then no
    // file and the editor is refused. A text with a slash is taken as a path and is not looked up.
    const QFileInfo editor(text.contains(QLatin1Char('/')) ? text : QStandardPaths::findExecutable(text));
    if (text.isEmpty() || !editor.isFile() || !editor.isExecutable()) {
      refuse(ui.text_customEditor,
             tr("The custom editor \"%1\" is no program that can be run.").arg(ui.text_customEditor->text()));
      return false;
    }
  }
  for (QLineEdit* e : {ui.text_apiPublisherEndpoint, ui.text_apiServerEndpoint}) {
    // Unedited endpoints pass untested, as do valid ones; the first edited one that is not valid
    // ends the check.
    if (!changed(e) || optionsdialog_endpoint_is_valid(e->text())) continue;
    const QString name =
        e == ui.text_apiPublisherEndpoint ? tr("event publisher endpoint") : tr("request/reply server endpoint");
    refuse(e, tr("The %1 \"%2\" must be tcp://host:port or ipc://path.").arg(name, e->text()));
    return false;
  }
  return true;
}

// Checks, writes the edited values into the live options, saves them, passes them on to the grid
// and fills the form again. Returns false when a value was refused and also when the file could
// not be written; in the second case the new values are in force all the same.
bool OptionsDialog::apply() {
  if (!check()) return false;
  appcontext_scope ctx;
  options_t& o = *appcontext_options(ctx);
  // The defaults go in first and the shown values over them, so options without a widget are reset
  // too. While the flag is up, changed answers true for every widget, which also carries over
  // edits made after the reset.
  if (m_resetPending) options_reset(o);
  for (const textbinding_t& b : k_edits)
    if (QLineEdit* e = findChild<QLineEdit*>(QLatin1String(b.widget)))
      if (changed(e)) string_set(o.*b.field, e->text());
  for (const textbinding_t& b : k_combos)
    if (QComboBox* c = findChild<QComboBox*>(QLatin1String(b.widget)))
      if (changed(c)) string_set(o.*b.field, c->currentText());
  for (const intbinding_t& b : k_spins)
    if (QSpinBox* s = findChild<QSpinBox*>(QLatin1String(b.widget)))
      if (changed(s)) o.*b.field = s->value();
  if (changed(m_ui->text_photoPath)) dirname_set(o.photoPath, folder_text(m_ui->text_photoPath->text()));
  for (const boolbinding_t& b : k_checks)
    if (QAbstractButton* c = findChild<QAbstractButton*>(QLatin1String(b.widget)))
      if (changed(c)) o.*b.field = c->isChecked();
  if (!arguments_lightroom() && changed(m_ui->check_autoConnect)) o.autoConnect = m_ui->check_autoConnect->isChecked();
  // With the flag down, changed compares with the snapshot again, so a reset alone does not count
  // as picking a folder. The question has to be asked before populate renews the snapshot below.
  m_resetPending = false;
  const bool picked = m_photoPathPicked || changed(m_ui->text_photoPath);
  m_photoPathPicked = false;
  // The result is kept and reported at the end, after the grid and the form have been brought up
  // to date.
  const bool saved = options_save(o);
  // The values are live either way; the grid follows the record.
  options_commit(o, gui_grid());
  // A folder picked, the one in use included, is looked at again: one the
  // user removed is made again, unless its disk is absent.
  if (picked) tl::grid_pick_photo_folder(gui_grid(), tl::dirname_str(o.photoPath));
  // The editors show what was stored (an empty expression becomes the default).
  populate(o);
  if (!saved)
    prompter().message(this, QMessageBox::Warning, tr("%1 Options").arg(gui_product_name()),
                       tr("The options could not be saved to %1.\nThey apply until the program ends; the file keeps "
                          "the options saved before. The log says why.")
                           .arg(to_QString(o.optionsFile)),
                       QMessageBox::Ok, QMessageBox::Ok);
  return saved;
}

void OptionsDialog::handleApply() { apply(); }

void OptionsDialog::accept() {
  // OK closes the dialog when the values were accepted and saved; after a refusal or a failed save
  // it stays open.
  if (apply()) QDialog::accept();
}

void OptionsDialog::reject() {
  // The edits stay in the widgets, but show fills them again from the live options, so nothing
  // cancelled comes back.
  m_resetPending = false;
  m_photoPathPicked = false;
  QDialog::reject();
}

void OptionsDialog::handleReset() {
  if (prompter().message(this, QMessageBox::Warning, tr("Reset All Options"),
                         tr("This will reset all options to their default values."),
                         QMessageBox::Reset | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Reset)
    return;
  // Only shown until Apply or OK: the live record keeps its values.
  options_t defaults;
  options_init(defaults);
  options_reset(defaults);
  {
    appcontext_scope ctx;
    // The path of the custom editor is carried over from the live options, so a reset does not
    // lose it. apply then writes it back from its field after options_reset.
    tl::string_set(defaults.customEditor, appcontext_options(ctx)->customEditor);
  }
  populate(defaults);
  options_term(defaults);
  // From here on, Apply or OK writes the whole form, even the values that equal the snapshot
  // populate has just taken.
  m_resetPending = true;
}

// ---- [SECTION] Editors --------------------------------------------------------------------------

void OptionsDialog::handleEditor(bool) {
  const bool custom = m_ui->check_useCustomEditor->isChecked();
  m_ui->text_customEditor->setEnabled(custom);
  m_ui->buttonBrowseCustomEditor->setEnabled(custom);
}

// Builds the preview by running the real file name function on the typed expression. The
// application name comes from its field, while the session values and counters come from the live
// options.
void OptionsDialog::handleFilenameExpression(const QString& text) {
  appcontext_scope ctx;
  const options_t& o = *appcontext_options(ctx);
  tl::string_scope expression, application, session, unique, barcode, camera, serial, group, original, extension, out;
  string_set(expression, text);
  string_set(application, m_ui->text_applicationName->text());
  // An empty value is shown as a plain word, so its place in the name stays visible: with no
  // session name set, the preview uses "session".
  tl::string_set(session, tl::string_is_empty(o.sessionName) ? "session" : tl::string_cstr(o.sessionName));
  tl::string_set(unique, tl::string_is_empty(o.uniqueTag) ? "unique" : tl::string_cstr(o.uniqueTag));
  tl::string_set(barcode, tl::string_is_empty(o.barcode) ? "barcode" : tl::string_cstr(o.barcode));
  Actions* actions = gui_actions();
  tl::gridcamera_t* c = actions ? actions->camera() : nullptr;
  if (c) {
    const tl::camerametadata_t& m = tl::camerametadatarecord_value(c->camera.metadata);
    tl::string_set(camera, tl::camerametadata_name(m));
    tl::string_set(group, tl::camerametadata_group(m));
    tl::string_set(serial, c->camera.serial_number);
  } else {
    // Without a camera the preview uses sample values for name and serial number; the group stays
    // empty.
    tl::string_set(camera, "Nikon D7000");
    tl::string_set(serial, "00123400");
  }
  tl::string_set(original, "DSC_0001.JPG");
  tl::string_set(extension, ".jpg");
  tl::vcard_t card;
  tl::vcard_init(card);
  // The card is loaded from the same barcode text as the preview, including the word put in for an
  // empty one, and vcard_term has to follow once the name is computed.
  tl::vcard_load(card, barcode);
  tl::compute_photo_filename(out, expression, application, session, unique, barcode, camera, serial, group, original,
                             extension, uint32_t(o.sessionNum), uint32_t(o.sequenceNum), uint32_t(o.batchNum), card);
  tl::vcard_term(card);
  m_ui->labelFilenamePreview->setText(to_QString(out));
  optionspreview_refresh_tooltip(m_ui->labelFilenamePreview);
}

void OptionsDialog::handleFilenameValidation(const QString& text) {
  m_ui->labelFilenameValidationStatus->setText(optionsdialog_validation_status(text));
}

void OptionsDialog::handleBrowsePhotoPath() {
  // The working directory is noted before the folder prompt and put back afterwards, so whatever
  // the prompt does to it does not affect relative paths elsewhere in the program.
  const QString cwd = QDir::currentPath();
  // A folder picked through a link is kept as the link, so the photos follow
  // wherever it is pointed later.
  const QString folder =
      prompter().folder(this, tr("Select the folder to use when saving downloaded photos"),
                        m_ui->text_photoPath->text(), QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
  if (!folder.isEmpty()) {
    m_ui->text_photoPath->setText(QDir::fromNativeSeparators(folder));
    // setText does not emit textEdited, so the flag is raised by hand. It matters when the user
    // picks the folder already in use: the text equals the snapshot, yet apply still has to look
    // at the folder again.
    m_photoPathPicked = true;
  }
  QDir::setCurrent(cwd);
}

void OptionsDialog::handleBrowseCustomEditor() {
  const QString cwd = QDir::currentPath();
  QString start;
  {
    appcontext_scope ctx;
    const QString stored = to_QString(appcontext_options(ctx)->customEditor);
    // The prompt opens in the folder of the stored editor, not of the text now in the field.
    if (!stored.isEmpty()) start = QFileInfo(stored).absolutePath();
  }
  // Linux keeps its programs here, where the first system kept its applications.
  if (start.isEmpty() || !QDir(start).exists()) start = QStringLiteral("/usr/bin");
  const QString file = prompter().openFile(this, tr("Select the external editor"), start, QString());
  // Cancelling gives an empty path and leaves the field alone. A picked file just changes the
  // text; it is tested and stored on Apply or OK.
  if (!file.isEmpty()) m_ui->text_customEditor->setText(QDir::fromNativeSeparators(QDir::cleanPath(file)));
  QDir::setCurrent(cwd);
}

void OptionsDialog::handleInstallLightroomPlugin() {
  bool ok = false;
  tl::dirname_t target;
  tl::dirname_init(target);
  // The target folder is fetched before the install, so both messages can name it, and is turned
  // into a QString before dirname_term releases it.
  lrplugin_target_dir(target);
  const QString folder = to_QString(target);
  tl::dirname_term(target);
  {
    // The scope ends with the install, so the context is not held while the message box waits for
    // the user.
    appcontext_scope ctx;
    ok = lrplugin_install(*appcontext_lrplugin(ctx));
  }
  if (ok)
    prompter().message(this, QMessageBox::Information, tr("Lightroom plugin installed"),
                       tr("The plugin has been installed into Lightroom.\nPlease restart Lightroom for this to take "
                          "effect.\n\nFolder: %1")
                           .arg(folder),
                       QMessageBox::Close, QMessageBox::Close);
  else
    prompter().message(this, QMessageBox::Warning, tr("Failed to install Lightroom plugin"),
                       tr("Unable to install plugin files into Lightroom.\nFor help with this issue, please contact "
                          "support.\n\nFolder: %1")
                           .arg(folder),
                       QMessageBox::Close, QMessageBox::Close);
}
