// The slider menu entry: its float range over 100 steps, the truncation both
// ways, the label and the caption.
#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <string>

#include "gui/menu/slideraction.h"

namespace {

// One row of the table: what is done to a new slider entry, in the order range, value, move, and
// what it must then show. A step is skipped when its field holds the value named beside it, so 0,
// 0 leaves the range alone and -1 skips a set or a move.
struct slidercase_t {
  const char* name;
  float min, max;  // setRange when max > min
  float set;       // setValue when >= 0
  int move;        // slider position when >= 0
  int position;
  const char* label;
  float value;
  int emitted;  // last valueChanged, -1 for none
};

// Over 0 to 4 one step is 0.04, so step 37 reads 1.48, while the signal carries the whole number
// 1.
const slidercase_t k_cases[] = {
    {"fresh", 0, 0, -1, -1, 100, "1.00", 1.0f, -1},
    {"opacity value 0.5", 0, 1, 0.5f, -1, 50, "0.50", 0.5f, 0},
    {"brightness value 1", 0, 4, 1, -1, 25, "1.00", 1.0f, 1},
    {"brightness step 37", 0, 4, 1, 37, 37, "1.48", 1.48f, 1},
    {"brightness step 100", 0, 4, 1, 100, 100, "4.00", 4.0f, 4},
    // 0.999 x 100 = 99.9 truncates to step 99, not rounds to 100.
    {"truncated on set", 0, 1, 0.999f, -1, 99, "0.99", 0.99f, 0},
};

TEST(SliderAction, RangeValueLabelAndSignalAsATable) {
  for (const slidercase_t& c : k_cases) {
    SCOPED_TRACE(c.name);
    SliderAction action;
    QSignalSpy spy(&action, &SliderAction::valueChanged);
    // The range goes first because the position depends on it: 1 is step 25 over 0 to 4, but step
    // 100 over 0 to 1.
    if (c.max > c.min) action.setRange(c.min, c.max);
    if (c.set >= 0) action.setValue(c.set);
    if (c.move >= 0) action.slider()->setValue(c.move);
    EXPECT_EQ(action.slider()->value(), c.position);
    EXPECT_EQ(action.valueLabel()->text().toStdString(), c.label);
    EXPECT_FLOAT_EQ(action.value(), c.value);
    if (c.emitted < 0) {
      EXPECT_EQ(spy.count(), 0);
    } else {
      // Reading the last signal needs at least one. Only the last is compared, as a row may both
      // set and move the slider.
      ASSERT_GT(spy.count(), 0);
      EXPECT_EQ(spy.last().at(0).toInt(), c.emitted);
    }
  }
}

TEST(SliderAction, CaptionShowsWithAColonOnlyWhenGiven) {
  SliderAction action;
  // Asks for the hidden flag because the widget is never shown here, so a visibility check would
  // be false either way.
  EXPECT_TRUE(action.captionLabel()->isHidden()) << "hidden until a text is set";
  action.setText(QStringLiteral("Live View Opacity"));
  EXPECT_TRUE(action.QAction::text().isEmpty()) << "the action's own text stays";
  EXPECT_FALSE(action.captionLabel()->isHidden());
  EXPECT_EQ(action.captionLabel()->text().toStdString(), "Live View Opacity:");
  action.setText(QString());
  EXPECT_TRUE(action.captionLabel()->isHidden());
}

TEST(SliderAction, TheMenuOwnsTheWidgetAndTheSliderIsWide) {
  SliderAction action;
  // Without this, a missing widget would equal the null parent of a loose slider and the next
  // check would pass.
  ASSERT_NE(action.defaultWidget(), nullptr);
  EXPECT_EQ(action.slider()->parentWidget(), action.defaultWidget());
  EXPECT_EQ(action.slider()->orientation(), Qt::Horizontal);
  EXPECT_GE(action.slider()->minimumWidth(), 200);
}

}  // namespace
