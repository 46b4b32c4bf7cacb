// The settings dialog's header band: the page heading in white with a soft shadow, on a
// gradient from purple to the button face colour, painted off screen and copied onto the band.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>
#include <QWidget>

namespace velkor::gui {

// The band's picture for a heading (the font is the band's bold font).
QImage PaintHeaderBand(QSize size, const QString& heading, const QFont& bold, QColor buttonFace);

class HeaderBand : public QWidget {
  Q_OBJECT
 public:
  explicit HeaderBand(QWidget* parent = nullptr);
  // Repaints only when the text changes.
  void SetTopText(const QString& text);
  QString text() const { return text_; }
  // The picture as last painted.
  const QImage& picture() const { return picture_; }
  QSize sizeHint() const override { return {400, 26}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  QImage picture_;
};

}  // namespace velkor::gui
