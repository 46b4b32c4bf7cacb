/*
 * Paints the tray picture at run time and words its hint. TrayIconFor draws the base icon, has
 * DrawTrayImage stamp the count's digits into its lower right corner, and wraps the result in two
 * sizes. TrayDigits chooses the digits, and their number alone decides which of the two glyph
 * tables is used.
 */
#include "gui/tray_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace velkor::gui {

namespace {

// Seven rows per digit; '#' is a lit pixel. Each glyph is one pixel narrower than its cell,
// the last column of the cell being the gap to the next digit.
constexpr const char* kWide[10][7] = {
    {".##.", "#..#", "#..#", "#..#", "#..#", "#..#", ".##."},
    {"..#.", ".##.", "..#.", "..#.", "..#.", "..#.", ".###"},
    {".##.", "#..#", "...#", "..#.", ".#..", "#...", "####"},
    {".##.", "#..#", "...#", "..#.", "...#", "#..#", ".##."},
    {"..#.", ".##.", "#.#.", "#.#.", "####", "..#.", "..#."},
    {"####", "#...", "###.", "...#", "...#", "#..#", ".##."},
    {".##.", "#...", "###.", "#..#", "#..#", "#..#", ".##."},
    {"####", "...#", "..#.", "..#.", ".#..", ".#..", ".#.."},
    {".##.", "#..#", "#..#", ".##.", "#..#", "#..#", ".##."},
    {".##.", "#..#", "#..#", ".###", "...#", "...#", ".##."},
};
// Glyphs of three pixels in cells of four, since four wide digits would need 19 pixels and the
// icon has 16.
constexpr const char* kNarrow[10][7] = {
    {"###", "#.#", "#.#", "#.#", "#.#", "#.#", "###"}, {".#.", "##.", ".#.", ".#.", ".#.", ".#.", "###"},
    {"###", "..#", "..#", "###", "#..", "#..", "###"}, {"###", "..#", "..#", "###", "..#", "..#", "###"},
    {"#.#", "#.#", "#.#", "###", "..#", "..#", "..#"}, {"###", "#..", "#..", "###", "..#", "..#", "###"},
    {"###", "#..", "#..", "###", "#.#", "#.#", "###"}, {"###", "..#", "..#", ".#.", ".#.", ".#.", ".#."},
    {"###", "#.#", "#.#", "###", "#.#", "#.#", "###"}, {"###", "#.#", "#.#", "###", "..#", "..#", "###"},
};

constexpr int kIconSize = 16;
constexpr int kDigitRows = 7;

}  // namespace

QImage BaseIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  // A new QImage has undefined pixels, so the corners outside the rounded square must be cleared
  // first.
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // Every coordinate below is a fraction of the size, so the drawing scales; at 16 the stroke is
  // 2.56 pixels wide.
  qreal s = size;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1f, 0x4e, 0x9c));
  p.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s * 0.2, s * 0.2);
  QPainterPath v;
  v.moveTo(s * 0.18, s * 0.16);
  v.lineTo(s * 0.5, s * 0.62);
  v.lineTo(s * 0.82, s * 0.16);
  p.setPen(QPen(QColor(0xff, 0xd2, 0x4a), s * 0.16, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(v);
  return image;
}

std::string TrayDigits(uint32_t count) {
  std::string digits = std::to_string(count);
  // Leading zeros survive the cut: 10007 gives "0007", so counts from 1000 on yield exactly four
  // digits.
  if (digits.size() > 3) digits = digits.substr(digits.size() - 4);
  return digits;
}

QImage DrawTrayImage(const QImage& base, uint32_t count) {
  // Works on a scaled copy, leaving `base` unchanged; in ARGB32 setPixel takes a colour rather
  // than a palette index.
  QImage image = base.scaled(kIconSize, kIconSize).convertToFormat(QImage::Format_ARGB32);
  std::string digits = TrayDigits(count);
  const bool narrow = digits.size() == 4;
  const int cell = narrow ? 4 : 5;
  // The last digit needs no gap, hence the minus one: three digits take 3 * 5 - 1 = 14 pixels and
  // start at x = 2, four take 15 and start at x = 1.
  const int width = static_cast<int>(digits.size()) * cell - 1;
  const int top = kIconSize - kDigitRows;
  const int left = kIconSize - width;
  // A dark strip behind the digits keeps them readable on any icon.
  for (int y = top - 1; y < kIconSize; ++y)
    for (int x = std::max(0, left - 1); x < kIconSize; ++x) image.setPixel(x, y, qRgb(0, 0, 0));
  for (size_t i = 0; i < digits.size(); ++i) {
    int d = digits[i] - '0';
    for (int row = 0; row < kDigitRows; ++row) {
      const char* bits = narrow ? kNarrow[d][row] : kWide[d][row];
      for (int col = 0; col < cell - 1; ++col)
        if (bits[col] == '#') image.setPixel(left + static_cast<int>(i) * cell + col, top + row, qRgb(255, 255, 255));
    }
  }
  return image;
}

QIcon TrayIconFor(uint32_t count) {
  QImage small = DrawTrayImage(BaseIcon(kIconSize), count);
  QIcon icon(QPixmap::fromImage(small));
  // Trays of 22 to 32 pixels get the same pixels doubled rather than blurred.
  icon.addPixmap(QPixmap::fromImage(small.scaled(kIconSize * 2, kIconSize * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation)));
  return icon;
}

QString TrayHint(uint32_t localUsers, uint32_t networkUsers, const QString& reportHost) {
  // Equal counts give "[12]", different ones "[12/340]".
  QString count = localUsers == networkUsers ? QString::number(networkUsers)
                                             : QString::number(localUsers) + "/" + QString::number(networkUsers);
  return "[" + count + "] - Velkor 2.3.0 (" + reportHost + ")";
}

}  // namespace velkor::gui
