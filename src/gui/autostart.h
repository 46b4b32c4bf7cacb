// Starting the program with the desktop session: an XDG autostart entry
// (`$XDG_CONFIG_HOME/autostart/velkor.desktop`, by default under `~/.config`) that starts the
// program in the tray, on the program directory in use.
#pragma once

#include <QString>
#include <QStringList>

namespace velkor::gui {

// The autostart folder of this session: $XDG_CONFIG_HOME/autostart when the variable holds an
// absolute path, else ~/.config/autostart.
QString AutostartDir();
QString AutostartFile(const QString& dir);

// One argument of an Exec line as desktop entries require: "%" doubled, an argument with a
// reserved character (blanks, quotes, "$", "\", ...) in double quotes with '"', '`', '$' and '\'
// escaped. The value escapes (backslashes doubled, line breaks as \n) are applied to the line.
QString QuoteExecArgument(const QString& arg);
QString ExecLine(const QStringList& args);

// The entry's text: `program` -dir `programDir` -hide.
QString AutostartEntry(const QString& program, const QString& programDir);

// Written atomically (the folder made when missing); false when it could not be.
bool WriteAutostartEntry(const QString& dir, const QString& program, const QString& programDir);
// True when there is no entry afterwards.
bool RemoveAutostartEntry(const QString& dir);
// An entry that can be read and has a command.
bool AutostartEntryPresent(const QString& dir);

}  // namespace velkor::gui
