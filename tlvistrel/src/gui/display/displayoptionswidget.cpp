/*
 * Ties a panel of controls to one display's record through tables of rows, each naming a control,
 * a record member and an option member. Integers and checks travel from option to control to
 * record when loading, from control to record on an edit, and from record to option when saving. A
 * row whose control is not found in this panel is skipped. Font size and the on-card check are
 * handled by hand beside the tables.
 */
#include "gui/display/displayoptionswidget.h"

#include <QCheckBox>
#include <QColor>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

#include "appcontext.h"
#include "gui/base/prompter.h"
#include "gui/model/filteredphotomodel.h"
#include "options.h"
#include "ui_displayoptionswidget.h"

namespace {

// Channels are clamped because fromRgbF expects 0 to 1: a red of 1.5 is taken as 1.0.
QColor to_qcolor(const tl::rgba_t& c) {
  return QColor::fromRgbF(qBound(0.0, double(c.red), 1.0), qBound(0.0, double(c.green), 1.0),
                          qBound(0.0, double(c.blue), 1.0), qBound(0.0, double(c.alpha), 1.0));
}

// QColor::name() gives #rrggbb without alpha, so a half-transparent colour shows as opaque on its
// button.
void show_colour(QToolButton* button, const tl::rgba_t& c) {
  button->setStyleSheet(QStringLiteral("background-color: %1").arg(to_qcolor(c).name()));
}

constexpr int32_t FONT_SMALL = 12;
constexpr int32_t FONT_MEDIUM = 16;

// The panel's integers sit in spin boxes and sliders.
void set_int(QObject* control, int32_t value) {
  // Both controls clamp to their own range, so int_of may give back another value than the one
  // set.
  if (QSpinBox* spin = qobject_cast<QSpinBox*>(control)) spin->setValue(value);
  if (QSlider* slider = qobject_cast<QSlider*>(control)) slider->setValue(value);
}

int32_t int_of(const QObject* control) {
  if (const QSpinBox* spin = qobject_cast<const QSpinBox*>(control)) return spin->value();
  if (const QSlider* slider = qobject_cast<const QSlider*>(control)) return slider->value();
  return 0;
}

}  // namespace

DisplayOptionsWidget::DisplayOptionsWidget(displayoptions_t& options, QWidget* parent)
    : QWidget(parent), m_ui(new Ui::DisplayOptionsWidget), m_options(options) {
  // Must come first: the row lookups find controls by the object names set here.
  m_ui->setupUi(this);
  m_ui->combo_fontSize->addItem(QStringLiteral("Small"));
  m_ui->combo_fontSize->addItem(QStringLiteral("Medium"));
  // Runs before the connections below, so loading triggers no slot, and after the combo box has
  // the entries that setCurrentText looks for.
  populate();

  for (const displaybinding_t<int32_t>& b : displayoptions_ints()) {
    QObject* control = findChild<QObject*>(QLatin1String(b.widget));
    if (QSpinBox* spin = qobject_cast<QSpinBox*>(control))
      connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &DisplayOptionsWidget::handleUpdateOptions);
    if (QSlider* slider = qobject_cast<QSlider*>(control))
      connect(slider, &QSlider::valueChanged, this, &DisplayOptionsWidget::handleUpdateOptions);
  }
  for (const displaybinding_t<bool>& b : displayoptions_checks())
    if (QCheckBox* check = findChild<QCheckBox*>(QLatin1String(b.widget)))
      connect(check, &QCheckBox::toggled, this, &DisplayOptionsWidget::handleUpdateOptions);
  connect(m_ui->combo_fontSize, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &DisplayOptionsWidget::handleFontSize);
  connect(m_ui->button_backgroundColour, &QToolButton::clicked, this, &DisplayOptionsWidget::handleBackgroundColour);
  connect(m_ui->button_gridColour, &QToolButton::clicked, this, &DisplayOptionsWidget::handleGridColour);
  // The photo model must be in the record before the panel is built; DisplayWidget does so by
  // calling buildMenus before buildPanel.
  if (m_options.refs.photoModel)
    connect(m_ui->check_showPhotosOnCard, &QCheckBox::toggled, m_options.refs.photoModel,
            &FilteredPhotoModel::showOnCard);
}

DisplayOptionsWidget::~DisplayOptionsWidget() {
  // Needs m_ui and the child controls, which are still alive here: QWidget's destructor deletes
  // the children later.
  save();
  delete m_ui;
}

void DisplayOptionsWidget::populate() {
  appcontext_scope ctx;
  const options_t& o = *appcontext_options(ctx);
  // Through the control first: the record takes what the control holds.
  // The rows of the toolbar's buttons have no control here.
  for (const displaybinding_t<int32_t>& b : displayoptions_ints())
    set_int(findChild<QObject*>(QLatin1String(b.widget)), o.*b.option);
  for (const displaybinding_t<bool>& b : displayoptions_checks())
    if (QCheckBox* check = findChild<QCheckBox*>(QLatin1String(b.widget))) check->setChecked(o.*b.option);
  // Called explicitly because no slot is connected during construction, and setting a control to
  // the value it already holds emits nothing.
  handleUpdateOptions();

  for (const displaybinding_t<tl::rgba_t>& b : displayoptions_colours())
    if (QToolButton* button = findChild<QToolButton*>(QLatin1String(b.widget))) {
      // A button holds no colour to read back, so the record takes the option directly and the
      // button is painted from it.
      tl::rgba_set(m_options.*b.display, o.*b.option);
      show_colour(button, m_options.*b.display);
    }

  // A size other than the two stays in force until the user picks one.
  m_options.fontSize = o.fontSize;
  // 16 shows Medium; 12 and 20 alike show Small.
  m_ui->combo_fontSize->setCurrentText(o.fontSize == FONT_MEDIUM ? QStringLiteral("Medium") : QStringLiteral("Small"));

  m_ui->check_showPhotosOnCard->setChecked(o.showPhotosOnCard);
  // The toggled signal fires only on a change, so the model is told directly as well.
  if (m_options.refs.photoModel) m_options.refs.photoModel->showOnCard(o.showPhotosOnCard);
}

// Copies all rows whichever control changed, so one slot serves them all and the signals'
// arguments are dropped.
void DisplayOptionsWidget::handleUpdateOptions() {
  for (const displaybinding_t<int32_t>& b : displayoptions_ints())
    if (QObject* control = findChild<QObject*>(QLatin1String(b.widget))) m_options.*b.display = int_of(control);
  for (const displaybinding_t<bool>& b : displayoptions_checks())
    if (QCheckBox* check = findChild<QCheckBox*>(QLatin1String(b.widget))) m_options.*b.display = check->isChecked();
}

// The index follows the order in which the constructor added the entries: 0 gives 12, 1 gives 16.
void DisplayOptionsWidget::handleFontSize(int index) { m_options.fontSize = index == 0 ? FONT_SMALL : FONT_MEDIUM; }

void DisplayOptionsWidget::chooseColour(QToolButton* button, tl::rgba_t& colour, const char* title) {
  // The record's colour is the one the button shows.
  const QColor chosen = prompter().colour(this, QString::fromUtf8(title), to_qcolor(colour));
  // An invalid colour leaves both button and record as they were.
  if (!chosen.isValid()) return;
  button->setStyleSheet(QStringLiteral("background-color: %1").arg(chosen.name()));
  tl::rgba_set(colour, float(chosen.redF()), float(chosen.greenF()), float(chosen.blueF()), float(chosen.alphaF()));
}

void DisplayOptionsWidget::handleBackgroundColour() {
  chooseColour(m_ui->button_backgroundColour, m_options.backgroundColour,
               "Choose the colour for the display background");
}

void DisplayOptionsWidget::handleGridColour() {
  chooseColour(m_ui->button_gridColour, m_options.gridColour, "Choose the colour for display grid");
}

void DisplayOptionsWidget::save() {
  appcontext_scope ctx;
  options_t& o = *appcontext_options(ctx);
  for (const displaybinding_t<int32_t>& b : displayoptions_ints())
    if (findChild<QObject*>(QLatin1String(b.widget))) o.*b.option = m_options.*b.display;
  // Options without a check box here stay untouched, which keeps the toolbar values that
  // DisplayWidget::saveToolbar wrote just before the panel is deleted.
  for (const displaybinding_t<bool>& b : displayoptions_checks())
    if (findChild<QCheckBox*>(QLatin1String(b.widget))) o.*b.option = m_options.*b.display;
  for (const displaybinding_t<tl::rgba_t>& b : displayoptions_colours())
    if (findChild<QToolButton*>(QLatin1String(b.widget))) tl::rgba_set(o.*b.option, m_options.*b.display);
  o.fontSize = m_options.fontSize;
  o.showPhotosOnCard = m_ui->check_showPhotosOnCard->isChecked();
}
