// SliderAction: a menu entry holding a labelled horizontal slider for a
// floating-point value. The slider works in whole steps; the action maps its
// float range onto 100 steps, so the resolution is a hundredth of the range
// (0.01 for 0 to 1, 0.04 for 0 to 4). Positions are truncated both ways: a
// value set reads back as the largest step not above it.
//
// valueChanged carries the value truncated to an integer, which is what the
// slider's own signal can carry; a receiver that needs the value calls
// value(). Main thread only.
#pragma once

#include <QString>
#include <QWidgetAction>

class QLabel;
class QSlider;

class SliderAction : public QWidgetAction {
  Q_OBJECT

 public:
  explicit SliderAction(QObject* parent = nullptr);

  float value() const;
  QSlider* slider() const { return m_slider; }
  QLabel* valueLabel() const { return m_valueLabel; }
  QLabel* captionLabel() const { return m_captionLabel; }

 Q_SIGNALS:
  void valueChanged(int value);

 public Q_SLOTS:
  // Requires max > min.
  void setRange(float min, float max);
  void setValue(float value);
  // The caption, shown with a trailing colon, and hidden when empty. Hides
  // QAction::setText: the action's own text stays as it is.
  void setText(const QString& text);

 protected Q_SLOTS:
  void convertValue(int position);

 private:
  float m_stepsPerUnit;
  QSlider* m_slider;
  QLabel* m_valueLabel;
  QLabel* m_captionLabel;
};
