// The announce folder's face: the registration of this server with the two server-list
// services (Napigator and Dagsta), and what the server start, the worker loop, the shutdown
// and the window call of it. Nothing connects anywhere unless the operator enables a
// service and gives it a user and a password.
#pragma once

#include <string>

#include "announce/announcer.h"
#include "announce/connect_thread.h"

namespace velkor {

class Server;

// The announce folder's state. One AnnounceState belongs to the Server (member `announce`);
// worker thread only.
struct AnnounceState {
  Announcer napigator{kNapigatorKind};
  Announcer dagsta{kDagstaKind};
  // Resolves a service's host name (in the connect threads); empty: the system's resolver.
  // Tests answer for names.
  AnnouncerLookup resolve;
};

// The worker's start (each connects when its service is enabled).
void InitNapigator(Server& s);
void InitDagsta(Server& s);
void InitAnnouncers(Server& s);
// The announcers' supervision of each loop pass.
void CheckNapigator(Server& s);
void CheckDagsta(Server& s);
void CheckAnnouncers(Server& s);
// The shutdown: both connections closed, running connect threads let go.
void StopAnnouncers(Server& s);
// The window's password requests of the two services (20005 Napigator, 20025 Dagsta).
void SetAnnouncerPassword(Server& s, int request, const std::string& password);
// The window's disconnect buttons: an open connection to the service is closed now (the
// supervision then treats it as closed and connects again at its next check).
void DisconnectAnnouncer(Server& s, bool dagsta);

}  // namespace velkor
