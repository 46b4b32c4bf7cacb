#include "config/settings.h"

namespace velkor {

bool ShareSettings::BitrateAccepted(int kbps) const {
  for (size_t i = 0; i < kShareBitrates.size(); ++i)
    if (kShareBitrates[i] == kbps) return share_bitrates[i];
  return share_unknown;
}

int32_t Settings::MainPort() const {
  for (int32_t p : ports)
    if (p > 0) return p;
  return 0;
}

}  // namespace velkor
