// Fills the message table's placeholders "$1" to "$5" in one pass over the template, so an
// argument that itself holds "$2" (a nickname, a topic) is shown as written.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

namespace velkor::gui {

inline QString FillMessage(const QString& text, const QStringList& args) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QChar('$') && i + 1 < text.size() && text[i + 1] >= QChar('1') && text[i + 1] <= QChar('5')) {
      qsizetype n = text[i + 1].unicode() - '1';
      out += n < args.size() ? args[n] : QString();
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

inline QString FillMessage(const std::string& text, const QStringList& args) {
  return FillMessage(QString::fromStdString(text), args);
}

}  // namespace velkor::gui
