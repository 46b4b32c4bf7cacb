// "im.log": every private message of the console user, appended one line each:
// "[yyyy/mm/dd hh:mm:ss] <console←other> text" for an incoming and "→" for an outgoing one,
// with CR LF. Names and text are written as the bytes that came (text that is not UTF-8
// stays as it was); line breaks in them become blanks, so every message stays one line.
#pragma once

#include <QString>
#include <cstdint>
#include <string>

namespace velkor::gui {

class ImLog {
 public:
  explicit ImLog(QString path) : path_(std::move(path)) {}
  // False when the file can be neither created nor opened for appending.
  bool Append(uint32_t unixTime, const std::string& consoleNick, bool incoming, const std::string& other,
              const std::string& text) const;
  static std::string Line(uint32_t unixTime, const std::string& consoleNick, bool incoming, const std::string& other,
                          const std::string& text);
  const QString& path() const { return path_; }

 private:
  QString path_;
};

}  // namespace velkor::gui
