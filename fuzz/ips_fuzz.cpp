// The reader of "ips": any text loads without failing, what the writer makes of it loads
// back to the same list, and replacing an address never fails.
#include <optional>

#include "fuzz_check.h"
#include "users/ips.h"

using namespace velkor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TIpList list;
  list.LoadFromText(fuzz::Text(data, size));
  const std::string saved = list.FileText();
  TIpList again;
  // What the writer makes is never taken for a damaged file.
  FUZZ_CHECK(again.LoadFromText(saved).Damage().empty());
  // The writer makes every field safe (control bytes become blanks ...): what it wrote reads
  // back to the same list.
  FUZZ_CHECK(again.Entries().size() == list.Entries().size());
  FUZZ_CHECK(again.FileText() == saved);
  const TIpList::Resolver resolve = [](std::string_view) -> std::optional<uint32_t> { return 0x0100007F; };
  (void)again.ReplacedAddress(0x0100007F, 0x0100007F, "localhost", resolve);
  (void)again.ReplacedAddress(0x04030201, 0x0100007F, "localhost", resolve);
  return 0;
}
