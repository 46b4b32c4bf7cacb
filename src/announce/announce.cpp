/*
 * Passes the start, the loop passes, the shutdown and the window's requests on to the two
 * announcers in s.announce, Napigator first.
 */
#include "announce/announce.h"

#include "core/window_protocol.h"
#include "server/server.h"

namespace velkor {

void InitNapigator(Server& s) { s.announce->napigator.Init(s); }
void InitDagsta(Server& s) { s.announce->dagsta.Init(s); }

void InitAnnouncers(Server& s) {
  InitNapigator(s);
  InitDagsta(s);
}

void CheckNapigator(Server& s) { s.announce->napigator.Check(s); }
void CheckDagsta(Server& s) { s.announce->dagsta.Check(s); }

void CheckAnnouncers(Server& s) {
  CheckNapigator(s);
  CheckDagsta(s);
}

void StopAnnouncers(Server& s) {
  s.announce->napigator.Disconnect(s);
  s.announce->dagsta.Disconnect(s);
}

// Only the setting changes here: an open session goes on, and the new password is used when the
// announcer next answers a password request. Other request numbers are ignored.
void SetAnnouncerPassword(Server& s, int request, const std::string& password) {
  if (request == static_cast<int>(WindowRequest::kSetNapigatorPassword))
    s.settings.napigator.password = password;
  else if (request == static_cast<int>(WindowRequest::kSetDagstaPassword))
    s.settings.dagsta.password = password;
}

void DisconnectAnnouncer(Server& s, bool dagsta) {
  Announcer& a = dagsta ? s.announce->dagsta : s.announce->napigator;
  // A connect in progress is left to finish; only an open connection is closed.
  if (a.socket() >= 0) a.Disconnect(s);
}

}  // namespace velkor
