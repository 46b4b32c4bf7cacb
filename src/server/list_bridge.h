// The worker's side of the window's list pages: the rows of every page, filled from the
// server's tables, and the texts and checks the pages use. Worker thread, inside a
// Synchronize step (the rows are handed to the frontend there).
#pragma once

#include <string>
#include <vector>

#include "core/frontend.h"

namespace velkor {

class Server;

std::vector<UserRow> MakeUserRows(Server& s);
std::vector<RegisteredRow> MakeRegisteredRows(Server& s);
std::vector<ServerRow> MakeServerRows(Server& s);
std::vector<ChannelRow> MakeChannelRows(Server& s);
std::vector<BanRow> MakeBanRows(Server& s);
std::vector<HotlistRow> MakeHotlistRows(Server& s);
UserListRows MakeUserListRows(Server& s);
NotificationModes MakeNotificationModes(Server& s);

// The list pages' texts from the message table, the configured level names, and the
// nickname and channel-name checks.
ListTexts MakeListTexts(const Server& s);

// The refresh requests (20002, 20004, 20006 to 20009, 20015): the page's rows to the
// frontend, then the request reported done so that its refresh button comes back.
void RefreshWindowList(Server& s, WindowRequest request, const std::string& text);
// WindowRequest::kShowModeDialog.
void ShowNotificationModes(Server& s);

}  // namespace velkor
