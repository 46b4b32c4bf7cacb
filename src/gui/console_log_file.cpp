/*
 * Appends coloured lines to an HTML file, which is opened by the first line written while the log
 * is on and then stays open until it is switched off.
 */
#include "gui/console_log_file.h"

#include <QFileInfo>

#include "gui/colours.h"

namespace velkor::gui {

void ConsoleLogFile::SetEnabled(bool on) {
  enabled_ = on;
  if (!on && file_.isOpen()) file_.close();
}

bool ConsoleLogFile::Open() {
  if (file_.isOpen()) return true;
  // Has to be asked before the open below, which creates a missing file; asked later, a new file
  // would never get its head.
  bool created = !QFileInfo::exists(path_);
  file_.setFileName(path_);
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  if (created) {
    QString head = QStringLiteral("<html>\r\n<head><title>Velkor console log</title></head>\r\n<body bgcolor=") +
                   HtmlColour(background_) + QStringLiteral(">\r\n");
    file_.write(head.toUtf8());
  }
  return true;
}

QString ConsoleLogFile::LineHtml(const QString& stamp, uint32_t stampColour, uint32_t colour, const QString& text) {
  return QStringLiteral("<font color=") + HtmlColour(stampColour) + QStringLiteral(">") + stamp.toHtmlEscaped() +
         QStringLiteral("</font><font color=") + HtmlColour(colour) + QStringLiteral(">") + text.toHtmlEscaped() +
         QStringLiteral("</font><br>\r\n");
}

void ConsoleLogFile::Append(const QString& stamp, uint32_t colour, const QString& text) {
  // When the file cannot be opened this line is dropped, and the next one tries again.
  if (!enabled_ || !Open()) return;
  file_.write(LineHtml(stamp, text_, colour, text).toUtf8());
  file_.flush();
}

}  // namespace velkor::gui
