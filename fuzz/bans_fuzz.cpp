// The reader of "bans": any text loads without failing, and what the writer makes of the
// bans read loads back to the same bans (the same file text again).
#include "admin/bans.h"
#include "fuzz_check.h"

using namespace velkor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TBanList bans;
  bans.LoadFromText(fuzz::Text(data, size));
  const std::string saved = bans.FileText();
  TBanList again;
  // What the writer makes is never taken for a damaged file.
  FUZZ_CHECK(again.LoadFromText(saved).Damage().empty());
  FUZZ_CHECK(again.FileText() == saved);
  // Every ban that was read can be asked about.
  (void)again.Banned("somebody", "127.0.0.1", 1);
  return 0;
}
