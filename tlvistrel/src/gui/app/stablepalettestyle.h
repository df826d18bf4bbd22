// StablePaletteStyle: Qt's Fusion style as the style sheet's base, drawing
// equal palettes as one.
//
// Fusion keeps what it draws of a combo box, spin box or slider in Qt's
// pixmap cache under a name that holds the palette's cache key. The style
// sheet hands each paint of a widget its rule styles a palette of its own (a
// copy with the rule's colours set), so every paint left an entry nobody
// found again, up to the cache's limit: the combo boxes repainted at each
// shot grew the desktop by 0.7 KiB a photo, the arrows of the display's
// menu buttons another 0.2 KiB. This style draws those controls and arrows
// with a remembered palette equal to the one given (the same brushes and
// current group), so equal paints share their entries. It remembers the
// STABLEPALETTE_MAX most recently drawn palettes. Main thread only, as Qt's
// styles are.
#pragma once

#include <QPalette>
#include <QProxyStyle>
#include <QVector>

constexpr int STABLEPALETTE_MAX = 32;

class StablePaletteStyle : public QProxyStyle {
 public:
  // Takes `base` over and its name (the style factory's key).
  explicit StablePaletteStyle(QStyle* base);

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

  // The remembered palette equal to `palette`, which is remembered when none is.
  const QPalette& stable(const QPalette& palette) const;
  int rememberedPalettes() const { return m_palettes.size(); }

 private:
  mutable QVector<QPalette> m_palettes;  // most recently drawn last
};
