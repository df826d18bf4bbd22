#include "gui/display/displayoptionswidget.h"

#include <QColor>

#include "appcontext.h"
#include "gui/base/prompter.h"
#include "gui/model/filteredphotomodel.h"
#include "options.h"
#include "ui_displayoptionswidget.h"

namespace {

QColor to_qcolor(const tl::rgba_t& c) {
  return QColor::fromRgbF(qBound(0.0, double(c.red), 1.0), qBound(0.0, double(c.green), 1.0),
                          qBound(0.0, double(c.blue), 1.0), qBound(0.0, double(c.alpha), 1.0));
}

void show_colour(QToolButton* button, const tl::rgba_t& c) {
  button->setStyleSheet(QStringLiteral("background-color: %1").arg(to_qcolor(c).name()));
}

constexpr int32_t FONT_SMALL = 12;
constexpr int32_t FONT_MEDIUM = 16;

}  // namespace

DisplayOptionsWidget::DisplayOptionsWidget(displayoptions_t& options, QWidget* parent)
    : QWidget(parent), m_ui(new Ui::DisplayOptionsWidget), m_options(options) {
  m_ui->setupUi(this);
  m_ui->combo_fontSize->addItem(QStringLiteral("Small"));
  m_ui->combo_fontSize->addItem(QStringLiteral("Medium"));
  populate();

  for (QSpinBox* spin : {m_ui->spin_reviewTime, m_ui->spin_gridRows, m_ui->spin_gridColumns})
    connect(spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &DisplayOptionsWidget::handleUpdateOptions);
  for (QSlider* slider : {m_ui->slider_photoSpacing, m_ui->slider_quickLoupeSize})
    connect(slider, &QSlider::valueChanged, this, &DisplayOptionsWidget::handleUpdateOptions);
  for (QCheckBox* check :
       {m_ui->check_showFilmstripPanel, m_ui->check_showToolPanels, m_ui->check_showQuickLoupe,
        m_ui->check_showLiveviewQuickLoupe, m_ui->check_showLiveviewIndicator, m_ui->check_applyPhotoRotation,
        m_ui->check_applyCameraRotation, m_ui->check_mouseWheelFocus})
    connect(check, &QCheckBox::toggled, this, &DisplayOptionsWidget::handleUpdateOptions);
  connect(m_ui->combo_fontSize, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
          &DisplayOptionsWidget::handleFontSize);
  connect(m_ui->button_backgroundColour, &QToolButton::clicked, this, &DisplayOptionsWidget::handleBackgroundColour);
  connect(m_ui->button_gridColour, &QToolButton::clicked, this, &DisplayOptionsWidget::handleGridColour);
  if (m_options.refs.photoModel)
    connect(m_ui->check_showPhotosOnCard, &QCheckBox::toggled, m_options.refs.photoModel,
            &FilteredPhotoModel::showOnCard);
}

DisplayOptionsWidget::~DisplayOptionsWidget() {
  save();
  delete m_ui;
}

void DisplayOptionsWidget::populate() {
  appcontext_scope ctx;
  const options_t& o = *appcontext_options(ctx);
  // Through the control first: the record takes what the control holds.
  m_ui->spin_reviewTime->setValue(o.reviewTime);
  m_ui->spin_gridRows->setValue(o.gridRows);
  m_ui->spin_gridColumns->setValue(o.gridColumns);
  m_ui->slider_photoSpacing->setValue(o.photoSpacing);
  m_ui->slider_quickLoupeSize->setValue(o.quickLoupeSize);
  m_ui->check_showFilmstripPanel->setChecked(o.showFilmstripPanel);
  m_ui->check_showToolPanels->setChecked(o.showToolPanels);
  m_ui->check_showQuickLoupe->setChecked(o.showQuickLoupe);
  m_ui->check_showLiveviewQuickLoupe->setChecked(o.showLiveviewQuickLoupe);
  m_ui->check_showLiveviewIndicator->setChecked(o.showLiveviewIndicator);
  m_ui->check_applyPhotoRotation->setChecked(o.applyPhotoRotation);
  m_ui->check_applyCameraRotation->setChecked(o.applyCameraRotation);
  m_ui->check_mouseWheelFocus->setChecked(o.mouseWheelFocus);
  handleUpdateOptions();

  tl::rgba_set(m_options.backgroundColour, o.backgroundColour);
  tl::rgba_set(m_options.gridColour, o.gridColour);
  show_colour(m_ui->button_backgroundColour, m_options.backgroundColour);
  show_colour(m_ui->button_gridColour, m_options.gridColour);

  // A size other than the two stays in force until the user picks one.
  m_options.fontSize = o.fontSize;
  m_ui->combo_fontSize->setCurrentText(o.fontSize == FONT_MEDIUM ? QStringLiteral("Medium") : QStringLiteral("Small"));

  m_ui->check_showPhotosOnCard->setChecked(o.showPhotosOnCard);
  if (m_options.refs.photoModel) m_options.refs.photoModel->showOnCard(o.showPhotosOnCard);
}

void DisplayOptionsWidget::handleUpdateOptions() {
  m_options.reviewTime = m_ui->spin_reviewTime->value();
  m_options.gridRows = m_ui->spin_gridRows->value();
  m_options.gridColumns = m_ui->spin_gridColumns->value();
  m_options.photoSpacing = m_ui->slider_photoSpacing->value();
  m_options.quickLoupeSize = m_ui->slider_quickLoupeSize->value();
  m_options.showFilmstripPanel = m_ui->check_showFilmstripPanel->isChecked();
  m_options.showToolPanels = m_ui->check_showToolPanels->isChecked();
  m_options.showQuickLoupe = m_ui->check_showQuickLoupe->isChecked();
  m_options.showLiveviewQuickLoupe = m_ui->check_showLiveviewQuickLoupe->isChecked();
  m_options.showLiveviewIndicator = m_ui->check_showLiveviewIndicator->isChecked();
  m_options.applyPhotoRotation = m_ui->check_applyPhotoRotation->isChecked();
  m_options.applyCameraRotation = m_ui->check_applyCameraRotation->isChecked();
  m_options.mouseWheelFocus = m_ui->check_mouseWheelFocus->isChecked();
}

void DisplayOptionsWidget::handleFontSize(int index) { m_options.fontSize = index == 0 ? FONT_SMALL : FONT_MEDIUM; }

void DisplayOptionsWidget::chooseColour(QToolButton* button, tl::rgba_t& colour, const char* title) {
  // The record's colour is the one the button shows.
  const QColor chosen = prompter().colour(this, QString::fromUtf8(title), to_qcolor(colour));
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
  o.reviewTime = m_options.reviewTime;
  o.fontSize = m_options.fontSize;
  o.gridRows = m_options.gridRows;
  o.gridColumns = m_options.gridColumns;
  o.photoSpacing = m_options.photoSpacing;
  o.quickLoupeSize = m_options.quickLoupeSize;
  o.showFilmstripPanel = m_options.showFilmstripPanel;
  o.showToolPanels = m_options.showToolPanels;
  o.showQuickLoupe = m_options.showQuickLoupe;
  o.showLiveviewQuickLoupe = m_options.showLiveviewQuickLoupe;
  o.showLiveviewIndicator = m_options.showLiveviewIndicator;
  o.applyPhotoRotation = m_options.applyPhotoRotation;
  o.applyCameraRotation = m_options.applyCameraRotation;
  o.mouseWheelFocus = m_options.mouseWheelFocus;
  tl::rgba_set(o.backgroundColour, m_options.backgroundColour);
  tl::rgba_set(o.gridColour, m_options.gridColour);
  o.showPhotosOnCard = m_ui->check_showPhotosOnCard->isChecked();
}
