/*
 * Formats a private message as one line and appends it to the log, opening the file anew for each
 * message so that no handle stays open between calls.
 */
#include "gui/im_log.h"

#include <QDateTime>
#include <QFile>

namespace velkor::gui {

namespace {

// Each character is replaced singly, so a CR LF pair becomes two blanks and the length is
// unchanged.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n') c = ' ';
  return s;
}

}  // namespace

std::string ImLog::Line(uint32_t unixTime, const std::string& consoleNick, bool incoming, const std::string& other,
                        const std::string& text) {
  const QDateTime when = QDateTime::fromSecsSinceEpoch(unixTime).toLocalTime();
  return "[" + when.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toStdString() + "] <" + OneLine(consoleNick) +
         (incoming ? "←" : "→") + OneLine(other) + "> " + OneLine(text) + "\r\n";
}

bool ImLog::Append(uint32_t unixTime, const std::string& consoleNick, bool incoming, const std::string& other,
                   const std::string& text) const {
  QFile file(path_);
  // QIODevice::Text is left out, so the line's own "\r\n" is written unaltered.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  const std::string line = Line(unixTime, consoleNick, incoming, other, text);
  return file.write(line.data(), static_cast<qint64>(line.size())) == static_cast<qint64>(line.size());
}

}  // namespace velkor::gui
