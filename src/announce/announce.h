// The announce folder's face: the registration of this server with the two server-list
// services, and what the server start, the worker loop and the window call of it.
#pragma once

#include <string>

namespace velkor {

class Server;

// The announce folder's state. One AnnounceState belongs to the Server (member
// `announce`); worker thread only.
struct AnnounceState {};

void InitAnnouncers(Server& s);
// The announcers' supervision of each loop pass.
void CheckAnnouncers(Server& s);
void StopAnnouncers(Server& s);
// The window's password requests of the two services.
void SetAnnouncerPassword(Server& s, int request, const std::string& password);
// The window's disconnect buttons: an open connection to the service is closed now (the
// supervision then treats it as closed).
void DisconnectAnnouncer(Server& s, bool dagsta);

}  // namespace velkor
