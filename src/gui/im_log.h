// "im.log": every private message of the console user, appended one line each:
// "[yyyy/mm/dd hh:mm:ss] <console←other> text" for an incoming and "→" for an outgoing one,
// with CR LF. Line breaks in the names or the text become blanks, so every message stays
// one line.
#pragma once

#include <QString>
#include <cstdint>

namespace velkor::gui {

class ImLog {
 public:
  explicit ImLog(QString path) : path_(std::move(path)) {}
  // False when the file can be neither created nor opened for appending.
  bool Append(uint32_t unixTime, const QString& consoleNick, bool incoming, const QString& other,
              const QString& text) const;
  static QString Line(uint32_t unixTime, const QString& consoleNick, bool incoming, const QString& other,
                      const QString& text);
  const QString& path() const { return path_; }

 private:
  QString path_;
};

}  // namespace velkor::gui
