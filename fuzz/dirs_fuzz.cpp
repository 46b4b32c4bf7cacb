// The reader of "dirs": any text loads without failing, every name read is found again, and
// what the writer makes of the names loads back to the same names (the same file text again).
#include "fuzz_check.h"
#include "share/dirs.h"

using namespace velkor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IgnoredDirs dirs;
  dirs.LoadFromText(fuzz::Text(data, size));
  for (const IgnoredDirs::Entry& e : dirs.Entries()) FUZZ_CHECK(dirs.Contains(e.text));
  const std::string saved = dirs.FileText();
  IgnoredDirs again;
  again.LoadFromText(saved);
  FUZZ_CHECK(again.Entries().size() == dirs.Entries().size());
  FUZZ_CHECK(again.FileText() == saved);
  return 0;
}
