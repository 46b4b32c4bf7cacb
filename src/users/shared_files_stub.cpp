// Share lists do not exist before the share module; nothing to free.
#include "users/local_user.h"

namespace velkor {

void ShareListDeleter::operator()(TShareList*) const {}

}  // namespace velkor
