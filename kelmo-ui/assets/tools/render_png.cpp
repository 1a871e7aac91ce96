// render_png IN.svg SIZE OUT.png: the drawing scaled to a SIZE x SIZE RGBA image, written as PNG.
// The build makes the application icon with it, so the PNG always matches the drawing.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: render_png IN.svg SIZE OUT.png\n");
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QSvgRenderer drawing(QString::fromLocal8Bit(argv[1]));
  const int size = std::atoi(argv[2]);
  if (!drawing.isValid() || size <= 0) {
    std::fprintf(stderr, "render_png: cannot read %s\n", argv[1]);
    return 1;
  }
  QImage image(size, size, QImage::Format_RGBA8888);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  drawing.render(&painter);
  painter.end();
  if (!image.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
    std::fprintf(stderr, "render_png: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
