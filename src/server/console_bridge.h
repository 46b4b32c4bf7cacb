// The worker's side of the operator's console windows: the texts and options they use, the
// console commands handed to them with what the worker knows about them, the channel
// attributes dialog's fields, and the dialog's message of the day.
#pragma once

#include <string>

#include "core/frontend.h"

namespace velkor {

class Server;
class Messages;
struct Settings;

// A command addressed to the console user (or kConsoleMessageSent), split for the window,
// with the console's nickname, the worker's clock and, for a member who joined (406), whether
// the user is online and its address.
ConsoleCommand MakeConsoleCommand(Server& s, int code, const std::string& payload);

ConsoleTexts MakeConsoleTexts(const Messages& messages);
ConsoleWindowSettings MakeConsoleWindowSettings(const Settings& settings);

// Window request 20012: the dialog's fields from the channel (exists false when there is none).
ChannelAttributeFields MakeChannelAttributes(Server& s, const std::string& channel);
// Window request kSaveChannelMotd (EncodeChannelMotd): writes the channel's message-of-the-day
// file and loads it into the channel.
void SaveChannelMotdFromWindow(Server& s, const std::string& payload);

}  // namespace velkor
