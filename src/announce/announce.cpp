#include "announce/announce.h"

namespace velkor {

// The announcers are not built yet: nothing registers anywhere.
void InitAnnouncers(Server&) {}
void CheckAnnouncers(Server&) {}
void StopAnnouncers(Server&) {}
void SetAnnouncerPassword(Server&, int, const std::string&) {}
void DisconnectAnnouncer(Server&, bool) {}

}  // namespace velkor
