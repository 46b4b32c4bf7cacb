// Colours of the configuration (Windows colour values: red in the low byte, then green, then
// blue) as Qt colours, and as the "#rrggbb" text of the HTML console log.
#pragma once

#include <QColor>
#include <QString>
#include <cstdint>

namespace velkor::gui {

inline QColor ToQColor(uint32_t value) {
  return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                static_cast<int>((value >> 16) & 0xFF));
}

inline QString HtmlColour(uint32_t value) { return ToQColor(value).name(QColor::HexRgb); }

}  // namespace velkor::gui
