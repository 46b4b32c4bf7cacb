// ConsoleReply: where a command addressed to the console user is shown. The console pane's
// rows are here; the chat, channel, whois and invitation windows' rows are the console
// windows' (console_windows.cpp).
#include <QString>
#include <exception>

#include "gui/console_windows.h"
#include "gui/main_window.h"
#include "gui/message_text.h"

namespace velkor::gui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void TVelkorWindow::ConsoleReply(const ConsoleCommand& c) {
  if (!links_.server_running || !links_.server_running()) return;
  try {
    ShowConsoleReply(c);
  } catch (const std::exception&) {
    // Only this entry is lost; the worker notes it in debug.log.
    Post(WindowRequest::kConsoleReplyFailed);
  }
}

void TVelkorWindow::ShowConsoleReply(const ConsoleCommand& c) {
  const WindowColours& colours = settings_.colours;
  const size_t n = c.args.size();
  auto arg = [&c](size_t i) { return Q(c.args[i - 1]); };  // counted from 1
  ConsoleWindows& windows = *console_windows_;
  switch (c.code) {
    case kConsoleMessageSent:
      windows.MessageSent(c);
      return;
    case 0:
    case 404:
      AddConsoleLine(colours.error, Q(c.payload));
      return;
    case 205:
      windows.IncomingMessage(c);
      return;
    case 207: case 208: case 214: case 301: case 322: case 323: case 409:
      return;
    case 209:
    case 210:
      windows.HotlistChanged(c);
      return;
    case 401: case 403: case 405: case 406: case 407: case 408: case 410: case 824:
      windows.ChannelReply(c);
      return;
    case 430:
      windows.Invitation(c);
      return;
    case 604:
      windows.Whois(c);
      return;
    case 605:
      if (n >= 3) AddConsoleLine(colours.whowas, FillMessage(texts_[Caption::kWhowas], {arg(2), arg(1)}));
      return;
    case 627:
      windows.Wallop(c);
      return;
    case 628:
      AddConsoleLine(colours.announce, "<" + (n >= 1 ? arg(1) : QString()) + "> " + Q(c.rest1));
      return;
    case 751:
      // The server answers pings to the console user itself (with the console's pong).
      return;
    case 752:
      AddConsoleLine(colours.pong, FillMessage(texts_[Caption::kConsolePong], {n >= 1 ? arg(1) : QString()}));
      return;
    default:
      if (c.code < 0) return;
      AddConsoleLine(0x000000, "Reply [" + QString::number(c.code) + "] : " + Q(c.payload));
      return;
  }
}

}  // namespace velkor::gui
