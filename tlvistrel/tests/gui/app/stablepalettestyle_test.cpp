// The style beneath the style sheet: equal palettes reach Fusion as one (its
// cached pixmaps are found again), different brushes or colour groups as
// their own, a control looks as Fusion draws it, and the palettes it
// remembers stay bounded.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>
#include <iterator>
#include <memory>
#include <vector>

#include "gui/app/stablepalettestyle.h"

namespace {

// Fusion, recording the palette key of each complex control it is asked to draw.
class RecordingStyle : public QProxyStyle {
 public:
  RecordingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    keys.push_back(option->palette.cacheKey());
    QProxyStyle::drawComplexControl(control, option, painter, widget);
  }
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_IndicatorArrowDown) arrow_keys.push_back(option->palette.cacheKey());
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }
  mutable std::vector<qint64> keys;
  mutable std::vector<qint64> arrow_keys;
};

// A palette of its own, as the style sheet hands each paint: a copy with a
// brush set.
QPalette sheet_palette(const QColor& button, QPalette::ColorGroup group = QPalette::Active) {
  QPalette p = QPalette(QColor(90, 90, 90));
  p.setBrush(QPalette::Button, button);
  p.setCurrentColorGroup(group);
  return p;
}

QImage draw_combo(const QStyle& style, const QPalette& palette) {
  QStyleOptionComboBox option;
  option.rect = QRect(0, 0, 120, 24);
  option.state = QStyle::State_Enabled | QStyle::State_Active;
  option.palette = palette;
  option.currentText = QStringLiteral("Camera 1");
  QImage image(120, 24, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  style.drawComplexControl(QStyle::CC_ComboBox, &option, &painter);
  return image;
}

}  // namespace

// Equal palettes in new copies reach Fusion under one key; another button
// colour or colour group under its own; the pixels are Fusion's own.
TEST(StablePaletteStyle, EqualPalettesDrawAsOne) {
  RecordingStyle* recording = new RecordingStyle;
  StablePaletteStyle style(recording);
  EXPECT_EQ(style.objectName(), recording->objectName());
  const QColor grey(100, 100, 100), blue(52, 48, 105);
  struct row_t {
    QPalette palette;
    int look;  // rows of one look reach Fusion under one key
  };
  const row_t table[] = {
      {sheet_palette(grey), 0}, {sheet_palette(grey), 0},
      {sheet_palette(blue), 1}, {sheet_palette(grey, QPalette::Disabled), 2},
      {sheet_palette(blue), 1}, {sheet_palette(grey), 0},
  };
  std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
  for (size_t i = 0; i < std::size(table); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(draw_combo(style, table[i].palette), draw_combo(*fusion, table[i].palette));
  }
  ASSERT_EQ(recording->keys.size(), std::size(table));
  for (size_t i = 0; i < std::size(table); ++i)
    for (size_t j = 0; j < i; ++j)
      EXPECT_EQ(recording->keys[i] == recording->keys[j], table[i].look == table[j].look) << i << " and " << j;
}

// A combo box styled by a sheet rule, painted again and again, reaches
// Fusion with one palette key.
TEST(StablePaletteStyle, StyledComboBoxRepaintsUnderOneKey) {
  RecordingStyle* recording = new RecordingStyle;
  StablePaletteStyle style(recording);
  QComboBox combo;
  combo.setStyle(&style);
  combo.setStyleSheet(QStringLiteral("QComboBox { color: rgb(255,255,255); background-color: rgb(100,100,100); }"));
  combo.addItem(QStringLiteral("Camera 1"));
  combo.resize(140, 26);
  for (int i = 0; i < 4; ++i) combo.grab();
  ASSERT_GE(recording->keys.size(), 4u);
  for (qint64 key : recording->keys) EXPECT_EQ(key, recording->keys.front());
}

// A menu button styled by a sheet rule, painted again and again, reaches
// Fusion's arrow with one palette key; an arrow drawn through the style has
// Fusion's pixels, from the plain copy of a larger option a tool button hands.
TEST(StablePaletteStyle, StyledMenuButtonArrowRepaintsUnderOneKey) {
  RecordingStyle* recording = new RecordingStyle;
  StablePaletteStyle style(recording);
  QToolButton button;
  QMenu menu;
  menu.addAction(QStringLiteral("50%"));
  button.setMenu(&menu);
  button.setPopupMode(QToolButton::InstantPopup);
  button.setStyle(&style);
  button.setStyleSheet(QStringLiteral(
      "QToolButton { padding: 4px; border: 1px solid rgba(80,80,80,0); background-color: rgba(80,80,80,0); }"));
  button.setText(QStringLiteral("Brightness"));
  button.resize(90, 26);
  for (int i = 0; i < 4; ++i) button.grab();
  ASSERT_GE(recording->arrow_keys.size(), 4u);
  for (qint64 key : recording->arrow_keys) EXPECT_EQ(key, recording->arrow_keys.front());

  std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
  auto arrow = [](const QStyle& s, const QPalette& palette) {
    QStyleOptionToolButton tool;
    tool.state = QStyle::State_Enabled;
    QStyleOption option = tool;
    option.rect = QRect(0, 0, 13, 13);
    option.palette = palette;
    QImage image(13, 13, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    s.drawPrimitive(QStyle::PE_IndicatorArrowDown, &option, &painter);
    return image;
  };
  for (const QColor& c : {QColor(230, 230, 230), QColor(52, 48, 105), QColor(230, 230, 230)}) {
    QPalette p = sheet_palette(QColor(100, 100, 100));
    p.setBrush(QPalette::ButtonText, c);
    EXPECT_EQ(arrow(style, p), arrow(*fusion, p));
  }
}

// Past its bound the least recently drawn palette goes; one drawn again
// stays.
TEST(StablePaletteStyle, RemembersTheRecentPalettes) {
  StablePaletteStyle style(QStyleFactory::create(QStringLiteral("Fusion")));
  const qint64 key = style.stable(sheet_palette(QColor(0, 0, 1))).cacheKey();
  for (int i = 1; i < 3 * STABLEPALETTE_MAX; ++i) {
    style.stable(sheet_palette(QColor(0, 0, 1 + i)));
    EXPECT_EQ(style.stable(sheet_palette(QColor(0, 0, 1))).cacheKey(), key) << i;
  }
  EXPECT_EQ(style.rememberedPalettes(), STABLEPALETTE_MAX);
  for (int i = 0; i < STABLEPALETTE_MAX; ++i) style.stable(sheet_palette(QColor(i, 1, 0)));
  EXPECT_NE(style.stable(sheet_palette(QColor(0, 0, 1))).cacheKey(), key);
}
