// The worker's side of the settings dialog: the snapshot a page loads from, and the changes
// a page applies. The dialog never touches the settings itself; these run in the worker's
// SyncData step, so a change is stored whole between two uses of the settings and never
// races the worker (nor a variable set by command 810).
#pragma once

#include <string>

#include "core/frontend.h"

namespace velkor {

class Server;

// What the dialog loads a page from: the settings in memory and the keys of `config`, in the
// file's own form, with what only the running server knows.
SettingsSnapshot MakeSettingsSnapshot(Server& s, uint32_t serial);

// WindowRequest::kShowSettings: hands the frontend a snapshot (the text is its serial).
void ShowSettingsSnapshot(Server& s, const std::string& serial);
// WindowRequest::kApplySettings: the steps of one applied page, in order; a step that fails
// (`config` cannot be written) ends it. A payload that cannot be read changes nothing.
void ApplySettingsChange(Server& s, const std::string& payload);
// WindowRequest::kSaveMotd: writes "motd" and, once written, makes it the message of the
// day. Handing the text over (rather than the window writing the file) keeps a save already
// queued from bringing the old text back.
void SaveMotdText(Server& s, const std::string& text);
// WindowRequest::kDisconnectAnnouncer: "napigator" or "dagsta".
void DisconnectAnnouncerNow(Server& s, const std::string& which);

}  // namespace velkor
