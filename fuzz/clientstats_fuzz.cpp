// The reader of "clientstats": any text loads without failing, and what the writer makes of
// the counts read loads back to the same counts and texts.
#include "core/cmd_lists.h"
#include "fuzz_check.h"

using namespace velkor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TNapCmd2List stats;
  stats.LoadFromText(fuzz::Text(data, size));
  const std::string saved = stats.FileText();
  TNapCmd2List again;
  // What the writer makes is never taken for a damaged file.
  FUZZ_CHECK(again.LoadFromText(saved).Damage().empty());
  FUZZ_CHECK(again.Count() == stats.Count());
  FUZZ_CHECK(again.FileText() == saved);
  return 0;
}
