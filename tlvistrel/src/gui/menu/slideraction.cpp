/*
 * Wraps a slider in a menu entry and converts between its whole positions and float values through
 * one factor, m_stepsPerUnit, which setRange() derives and value(), setValue() and convertValue()
 * share. Set the range before the value, since the factor in force decides the position.
 */
#include "gui/menu/slideraction.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <QWidget>

#include "tl/core/debug.h"

SliderAction::SliderAction(QObject* parent)
    : QWidgetAction(parent), m_stepsPerUnit(100.0f), m_slider(nullptr), m_valueLabel(nullptr), m_captionLabel(nullptr) {
  // setDefaultWidget takes the widget over.
  QWidget* widget = new QWidget();
  QVBoxLayout* column = new QVBoxLayout(widget);
  QHBoxLayout* row = new QHBoxLayout();
  m_captionLabel = new QLabel(widget);
  m_valueLabel = new QLabel(widget);
  row->addWidget(m_captionLabel);
  row->addWidget(m_valueLabel);
  column->addLayout(row);
  m_slider = new QSlider(Qt::Horizontal, widget);
  m_slider->setMinimumWidth(200);
  column->addWidget(m_slider);
  m_captionLabel->hide();
  m_valueLabel->setText(QStringLiteral("1.00"));
  m_slider->setRange(0, 100);
  // Set before the connection below, so construction emits no valueChanged; the label's 1.00 is
  // position 100 over 100 steps per unit.
  m_slider->setValue(100);
  setDefaultWidget(widget);
  connect(m_slider, &QSlider::valueChanged, this, &SliderAction::convertValue);
}

float SliderAction::value() const { return float(m_slider->value()) / m_stepsPerUnit; }

void SliderAction::setRange(float min, float max) {
  if (!TL_ASSERT(max > min)) return;
  // For 2 to 4 this gives 50 steps per unit and positions 100 to 200; setValue(2.51) then lands on
  // 125 and reads back as 2.5.
  m_stepsPerUnit = 100.0f / (max - min);
  m_slider->setRange(int(min * m_stepsPerUnit), int(max * m_stepsPerUnit));
}

void SliderAction::setValue(float value) { m_slider->setValue(int(value * m_stepsPerUnit)); }

void SliderAction::setText(const QString& text) {
  m_captionLabel->setText(text + QLatin1Char(':'));
  m_captionLabel->setVisible(!text.isEmpty());
}

void SliderAction::convertValue(int position) {
  const float value = float(position) / m_stepsPerUnit;
  m_valueLabel->setText(QString::asprintf("%.2f", double(value)));
  Q_EMIT valueChanged(int(value));
}
