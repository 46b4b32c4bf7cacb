/*
 * Paints a heading with a blurred shadow into an image and copies that image onto a widget.
 * PaintHeaderBand works in a fixed order: gradient and edge lines, a dark heading, the blur, then
 * the white heading on top, which therefore stays sharp. The widget repeats this on each paint
 * with its current size, font and palette, so it keeps no state for them.
 */
#include "gui/header_band.h"

#include <QPainter>
#include <algorithm>

namespace velkor::gui {

namespace {

// 12602260 as the configuration writes colours: red 148, green 75, blue 192.
const QColor kPurple(148, 75, 192);

QColor Halfway(QColor a, QColor b) {
  return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2, (a.blue() + b.blue()) / 2);
}

// (C + 4 × N) ÷ 5 per channel, where N is the mean of the two neighbour means.
QRgb Soften(QRgb c, QRgb left, QRgb right, QRgb up, QRgb down) {
  auto channel = [&](int (*part)(QRgb)) {
    // With a centre of 100 among neighbours of 200, n is 200 and the result (100 + 800) / 5 = 180,
    // so a pixel mostly takes on its surroundings.
    int n = ((part(left) + part(right)) / 2 + (part(up) + part(down)) / 2) / 2;
    return (part(c) + 4 * n) / 5;
  };
  return qRgb(channel(qRed), channel(qGreen), channel(qBlue));
}

void DrawHeading(QImage& image, const QString& text, const QFont& font, QColor colour, int x, int y) {
  QPainter p(&image);
  p.setFont(font);
  p.setPen(colour);
  p.drawText(QRect(x, y, image.width(), image.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

}  // namespace

QImage PaintHeaderBand(QSize size, const QString& heading, const QFont& bold, QColor face) {
  const int w = size.width(), h = size.height();
  QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
  if (w < 3 || h < 5) {
    image.fill(face);
    return image;
  }
  {
    // This painter's scope has to end before DrawHeading opens another, as a paint device takes
    // only one active QPainter at a time.
    QPainter p(&image);
    for (int i = 0; i < 128; ++i) {
      auto mix = [i](int a, int b) { return a + (b - a) * i / 127; };
      QColor strip(mix(kPurple.red(), face.red()), mix(kPurple.green(), face.green()), mix(kPurple.blue(), face.blue()));
      int x0 = i * w / 128, x1 = (i + 1) * w / 128;
      p.fillRect(x0, 0, x1 - x0, h, strip);
    }
    p.setPen(face);
    p.drawLine(0, 0, w - 1, 0);
    p.drawLine(0, h - 1, w - 1, h - 1);
    p.setPen(Halfway(face, kPurple));
    p.drawLine(0, 0, 0, h - 1);
  }
  DrawHeading(image, heading, bold, Halfway(kPurple, Qt::black), 11, 5);
  // The blur reads from this untouched copy; reading image itself would feed already softened
  // pixels into their neighbours.
  const QImage c = image.copy();
  auto at = [&c](int x, int y) { return c.pixel(x, y); };
  // A heading 100 pixels wide starts at 11 and ends near 111, so the blur runs on to 115. The
  // limit w - 2 keeps the right neighbour inside the image.
  const int last = std::min(QFontMetrics(bold).horizontalAdvance(heading) + 15, w - 2);
  for (int x = 2; x <= last; ++x)
    for (int y = 2; y <= h - 3; ++y)
      image.setPixel(x, y, Soften(at(x, y), at(x - 1, y), at(x + 1, y), at(x, y - 1), at(x, y + 1)));
  for (int x = 1; x <= w - 2; ++x) {
    image.setPixel(x, 1, Soften(at(x, 0), at(x - 1, 1), at(x + 1, 1), at(x, 0), at(x, 2)));
    image.setPixel(x, h - 2, Soften(at(x, h - 1), at(x - 1, h - 2), at(x + 1, h - 2), at(x, h - 3), at(x, h - 1)));
  }
  DrawHeading(image, heading, bold, Qt::white, 10, 4);
  return image;
}

HeaderBand::HeaderBand(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("header"));
  QFont f = font();
  f.setBold(true);
  f.setPointSizeF(f.pointSizeF() * 1.15);
  setFont(f);
  setFixedHeight(26);
}

void HeaderBand::SetTopText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  update();
}

void HeaderBand::paintEvent(QPaintEvent*) {
  picture_ = PaintHeaderBand(size(), text_, font(), palette().color(QPalette::Button));
  QPainter(this).drawImage(0, 0, picture_);
}

}  // namespace velkor::gui
