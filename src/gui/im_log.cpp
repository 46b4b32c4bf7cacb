#include "gui/im_log.h"

#include <QDateTime>
#include <QFile>

namespace velkor::gui {

namespace {

QString OneLine(QString s) {
  s.replace(QChar('\r'), QChar(' ')).replace(QChar('\n'), QChar(' '));
  return s;
}

}  // namespace

QString ImLog::Line(uint32_t unixTime, const QString& consoleNick, bool incoming, const QString& other,
                    const QString& text) {
  const QDateTime when = QDateTime::fromSecsSinceEpoch(unixTime).toLocalTime();
  return "[" + when.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")) + "] <" + OneLine(consoleNick) +
         (incoming ? QStringLiteral("←") : QStringLiteral("→")) + OneLine(other) + "> " + OneLine(text) +
         QStringLiteral("\r\n");
}

bool ImLog::Append(uint32_t unixTime, const QString& consoleNick, bool incoming, const QString& other,
                   const QString& text) const {
  QFile file(path_);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  const QByteArray line = Line(unixTime, consoleNick, incoming, other, text).toUtf8();
  return file.write(line) == line.size();
}

}  // namespace velkor::gui
