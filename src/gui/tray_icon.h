// The tray's picture and hint: the base icon with the network user count drawn into it in
// small digits, and the hint text that is also the window's caption.
#pragma once

#include <QIcon>
#include <QImage>
#include <QString>
#include <cstdint>
#include <string>

namespace velkor::gui {

// The program's icon, drawn (no picture file is needed at run time).
QImage BaseIcon(int size = 16);

// The digits the tray shows for a user count: all of them up to 999, the last four from 1000.
std::string TrayDigits(uint32_t count);

// The 16 × 16 base icon with the count drawn along its bottom edge: digits of 5 × 7 pixels
// (one to three of them) or, from 1000 on, four digits of 4 × 7 pixels.
QImage DrawTrayImage(const QImage& base, uint32_t count);
QIcon TrayIconFor(uint32_t count);

// "[" count "] - Velkor 2.3.0 (" host ")", the count being "local/network" when the two differ.
QString TrayHint(uint32_t localUsers, uint32_t networkUsers, const QString& reportHost);

}  // namespace velkor::gui
