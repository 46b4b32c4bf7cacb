// ConsoleReply: where a command addressed to the console user is shown. The console pane's
// rows are here; private messages, channel, whois and invitation windows have their own
// forms, and until they exist their rows show nothing (an incoming private message is shown
// in the console pane, as away mode does without a chat window).
#include <QString>

#include "gui/main_window.h"

namespace velkor::gui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The message table's placeholders "$1" and "$2", the first of each, at their places in the
// template: an argument that holds "$2" itself is not filled again.
QString Fill(QString text, const QString& a1, const QString& a2 = {}) {
  int p1 = text.indexOf(QStringLiteral("$1"));
  int p2 = text.indexOf(QStringLiteral("$2"));
  // The later one first, so the earlier position still holds.
  if (p1 > p2) {
    text.replace(p1, 2, a1);
    if (p2 >= 0) text.replace(p2, 2, a2);
  } else {
    if (p2 >= 0) text.replace(p2, 2, a2);
    if (p1 >= 0) text.replace(p1, 2, a1);
  }
  return text;
}

}  // namespace

void TVelkorWindow::ConsoleReply(const ConsoleCommand& c) {
  if (!links_.server_running || !links_.server_running()) return;
  const WindowColours& colours = settings_.colours;
  const size_t n = c.args.size();
  auto arg = [&c](size_t i) { return Q(c.args[i - 1]); };  // counted from 1
  switch (c.code) {
    case 0:
    case 404:
      AddConsoleLine(colours.error, Q(c.payload));
      return;
    case 205:
      if (n >= 1) AddConsoleLine(colours.chat_message, "<" + arg(1) + "> " + Q(c.rest1));
      return;
    case 605:
      if (n >= 3) AddConsoleLine(colours.whowas, Fill(Q(texts_[Caption::kWhowas]), arg(2), arg(1)));
      return;
    case 627:
      if (n >= 1) AddConsoleLine(colours.wallop, "<" + arg(1) + "> " + Q(c.rest1));
      return;
    case 628:
      AddConsoleLine(colours.announce, "<" + (n >= 1 ? arg(1) : QString()) + "> " + Q(c.rest1));
      return;
    case 751:
      // The console user answers every ping.
      if (links_.post) links_.post(752, c.payload);
      return;
    case 752:
      AddConsoleLine(colours.pong, Fill(Q(texts_[Caption::kConsolePong]), n >= 1 ? arg(1) : QString()));
      return;
    // Shown by the chat, channel, whois and invitation windows, or by nothing at all.
    case 207: case 208: case 209: case 210: case 214: case 301: case 322: case 323: case 409:
    case 401: case 403: case 405: case 406: case 407: case 408: case 410: case 430: case 604: case 824:
      return;
    default:
      if (c.code < 0) return;  // the worker's record of a message the console sent
      AddConsoleLine(0x000000, "Reply [" + QString::number(c.code) + "] : " + Q(c.payload));
      return;
  }
}

}  // namespace velkor::gui
