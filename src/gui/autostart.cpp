/*
 * Builds, writes, removes and detects the desktop entry that starts the program at login. The Exec
 * value passes two layers of escaping: QuoteExecArgument treats each argument, then ExecLine
 * escapes the joined line. The file functions take the folder as a parameter and agree on the file
 * through AutostartFile.
 */
#include "gui/autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace velkor::gui {

QString AutostartDir() {
  QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative value is invalid and is ignored, as the base directory rules say.
  if (config.isEmpty() || QDir::isRelativePath(config)) config = QDir::homePath() + QStringLiteral("/.config");
  return QDir::cleanPath(config + QStringLiteral("/autostart"));
}

QString AutostartFile(const QString& dir) { return QDir(dir).filePath(QStringLiteral("velkor.desktop")); }

QString QuoteExecArgument(const QString& arg) {
  QString a = arg;
  // Doubling does not depend on quoting: "%" is not in the reserved set, so "50%" becomes "50%%"
  // without quotes.
  a.replace(QLatin1Char('%'), QStringLiteral("%%"));
  static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  // An empty argument needs quotes, or it would vanish between the blanks of the joined line.
  bool quote = a.isEmpty();
  for (QChar c : a)
    if (kReserved.contains(c)) quote = true;
  if (!quote) return a;
  QString out = QStringLiteral("\"");
  for (QChar c : a) {
    if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
      out += QLatin1Char('\\');
    out += c;
  }
  return out + QLatin1Char('"');
}

QString ExecLine(const QStringList& args) {
  QStringList quoted;
  for (const QString& a : args) quoted << QuoteExecArgument(a);
  // The escapes of a string value come on top of the quoting.
  QString line;
  // Must run after the quoting, because it also doubles the backslashes added there. The argument
  // a\b is first quoted as "a\\b" and ends up in the line as "a\\\\b".
  for (QChar c : quoted.join(QLatin1Char(' '))) {
    if (c == QLatin1Char('\\')) line += QStringLiteral("\\\\");
    else if (c == QLatin1Char('\n')) line += QStringLiteral("\\n");
    else if (c == QLatin1Char('\t')) line += QStringLiteral("\\t");
    else if (c == QLatin1Char('\r')) line += QStringLiteral("\\r");
    else line += c;
  }
  return line;
}

QString AutostartEntry(const QString& program, const QString& programDir) {
  return QStringLiteral("[Desktop Entry]\n"
                        "Type=Application\n"
                        "Name=Velkor\n"
                        "Comment=Velkor server, started in the tray\n"
                        "Exec=") +
         ExecLine({program, QStringLiteral("-dir"), programDir, QStringLiteral("-hide")}) +
         QStringLiteral("\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

bool WriteAutostartEntry(const QString& dir, const QString& program, const QString& programDir) {
  if (!QDir().mkpath(dir)) return false;
  // QSaveFile collects the text in a temporary file and replaces the target only in commit, so a
  // failed write leaves an earlier entry as it was.
  QSaveFile file(AutostartFile(dir));
  if (!file.open(QIODevice::WriteOnly)) return false;
  QByteArray text = AutostartEntry(program, programDir).toUtf8();
  if (file.write(text) != text.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

bool RemoveAutostartEntry(const QString& dir) {
  QString path = AutostartFile(dir);
  return !QFileInfo::exists(path) || QFile::remove(path);
}

bool AutostartEntryPresent(const QString& dir) {
  QFile file(AutostartFile(dir));
  if (!file.open(QIODevice::ReadOnly)) return false;
  for (const QByteArray& raw : file.readAll().split('\n')) {
    QByteArray line = raw.trimmed();
    // Trimming both the line and the value means that a bare "Exec=" followed by blanks does not
    // count as a command.
    if (line.startsWith("Exec=") && !line.mid(5).trimmed().isEmpty()) return true;
  }
  return false;
}

}  // namespace velkor::gui
