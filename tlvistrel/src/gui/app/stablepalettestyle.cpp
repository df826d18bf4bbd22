#include "gui/app/stablepalettestyle.h"

#include <QStyleOption>

namespace {

// Draws a copy of `option` that holds `palette`, when it is a T.
template <typename T, typename Draw>
bool draw_as(const QStyleOptionComplex* option, const QPalette& palette, Draw&& draw) {
  const T* typed = qstyleoption_cast<const T*>(option);
  if (!typed) return false;
  T copy(*typed);
  copy.palette = palette;
  draw(&copy);
  return true;
}

}  // namespace

StablePaletteStyle::StablePaletteStyle(QStyle* base) : QProxyStyle(base) {
  if (base) setObjectName(base->objectName());
}

const QPalette& StablePaletteStyle::stable(const QPalette& palette) const {
  for (int i = m_palettes.size() - 1; i >= 0; --i) {
    const QPalette& p = m_palettes.at(i);
    if (p.currentColorGroup() != palette.currentColorGroup() || !(p == palette)) continue;
    if (i != m_palettes.size() - 1) m_palettes.move(i, m_palettes.size() - 1);
    return m_palettes.last();
  }
  if (m_palettes.size() >= STABLEPALETTE_MAX) m_palettes.removeFirst();
  m_palettes.append(palette);
  return m_palettes.last();
}

void StablePaletteStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                            QPainter* painter, const QWidget* widget) const {
  if (option) {
    const QPalette palette = stable(option->palette);
    if (palette.cacheKey() != option->palette.cacheKey()) {
      auto draw = [&](const QStyleOptionComplex* o) { QProxyStyle::drawComplexControl(control, o, painter, widget); };
      if (draw_as<QStyleOptionComboBox>(option, palette, draw) || draw_as<QStyleOptionSpinBox>(option, palette, draw) ||
          draw_as<QStyleOptionSlider>(option, palette, draw) ||
          draw_as<QStyleOptionToolButton>(option, palette, draw) ||
          draw_as<QStyleOptionGroupBox>(option, palette, draw))
        return;
    }
  }
  QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void StablePaletteStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                       const QWidget* widget) const {
  // The arrow of a button with a menu, which Fusion caches. Its option can be
  // a plain copy of a larger one that still names the larger type, so it is
  // copied as what Fusion reads of it: the base.
  const bool arrow = element == PE_IndicatorArrowDown || element == PE_IndicatorArrowUp ||
                     element == PE_IndicatorArrowLeft || element == PE_IndicatorArrowRight;
  if (option && arrow) {
    const QPalette palette = stable(option->palette);
    if (palette.cacheKey() != option->palette.cacheKey()) {
      QStyleOption copy(*option);
      copy.palette = palette;
      QProxyStyle::drawPrimitive(element, &copy, painter, widget);
      return;
    }
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}
