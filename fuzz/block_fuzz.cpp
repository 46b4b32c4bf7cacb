// The reader of "block": any text loads without failing, and what the writer makes of the
// patterns read loads back to the same patterns (the same file text again).
#include "fuzz_check.h"
#include "share/block_list.h"

using namespace velkor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BlockList list;
  list.LoadBlockListText(fuzz::Text(data, size));
  const std::string saved = list.FileText();
  BlockList again;
  // What the writer makes is never taken for a damaged file.
  FUZZ_CHECK(again.LoadBlockListText(saved).Damage().empty());
  FUZZ_CHECK(again.Patterns().size() == list.Patterns().size());
  FUZZ_CHECK(again.FileText() == saved);
  (void)again.IsBlocked(BlockList::PatternWords("some file name"));
  return 0;
}
