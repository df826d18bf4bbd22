// Renders the PNG images of the built-in resources from their SVG art with
// Qt's own SVG renderer, so the tree holds only the drawings.
// Usage: vistrel4_rendericons <product icon .svg> <logo .svg> <output folder>
// writes png/vistrel_<size>.png for the ten icon sizes and
// vistrel_logo_700x145.png.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

namespace {

bool render(const QString& svg, const QString& png, int width, int height) {
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) {
    std::fprintf(stderr, "rendericons: cannot read %s\n", qPrintable(svg));
    return false;
  }
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
  }
  if (!image.save(png, "PNG")) {
    std::fprintf(stderr, "rendericons: cannot write %s\n", qPrintable(png));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <icon.svg> <logo.svg> <folder>\n", argc > 0 ? argv[0] : "rendericons");
    return 2;
  }
  // The logo's text needs fonts, which come with an application object.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString icon = QString::fromLocal8Bit(argv[1]);
  const QString logo = QString::fromLocal8Bit(argv[2]);
  const QDir out(QString::fromLocal8Bit(argv[3]));
  if (!out.mkpath(QStringLiteral("png"))) return 1;
  for (int size : {16, 24, 32, 48, 64, 96, 128, 256, 512, 1024})
    if (!render(icon, out.filePath(QStringLiteral("png/vistrel_%1.png").arg(size)), size, size)) return 1;
  return render(logo, out.filePath(QStringLiteral("vistrel_logo_700x145.png")), 700, 145) ? 0 : 1;
}
