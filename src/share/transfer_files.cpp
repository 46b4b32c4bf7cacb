// The share-list look-up of the queue-limit notice, kept apart from the handlers so that it
// needs only the connection and its list.
#include "share/share_list.h"
#include "share/transfers.h"
#include "users/users.h"

namespace velkor {

uint32_t SharedFileSize(const TLocalUser& c, std::string_view path) {
  if (!c.SharedFiles) return 0;
  const TShareList& list = *c.SharedFiles;
  ShareHandle h = list.FindSharePathRecord(path);
  return h == kNullHandle ? 0 : list.Index().Share(h).Size;
}

}  // namespace velkor
