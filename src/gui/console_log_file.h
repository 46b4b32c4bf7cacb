// "console.log.html": every line of the console pane, appended while the LogConsoleData
// setting is on. The file gets its HTML head when it is created; each line keeps its time
// stamp and colour, and its text is escaped, so what users wrote can never become markup.
#pragma once

#include <QFile>
#include <QString>
#include <cstdint>

namespace velkor::gui {

class ConsoleLogFile {
 public:
  explicit ConsoleLogFile(QString path) : path_(std::move(path)) {}

  // Switches the log on or off; off closes the file.
  void SetEnabled(bool on);
  bool enabled() const { return enabled_; }
  void SetColours(uint32_t background, uint32_t text) {
    background_ = background;
    text_ = text;
  }
  // Appends one line: the time stamp in the text colour, then the text in its colour.
  void Append(const QString& stamp, uint32_t colour, const QString& text);

  // One line of the file as Append writes it.
  static QString LineHtml(const QString& stamp, uint32_t stampColour, uint32_t colour, const QString& text);

 private:
  bool Open();

  QString path_;
  QFile file_;
  bool enabled_ = false;
  uint32_t background_ = 0xFFFFFF;
  uint32_t text_ = 0;
};

}  // namespace velkor::gui
