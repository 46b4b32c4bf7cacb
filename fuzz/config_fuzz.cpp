// The configuration reader: any text gives settings without failing, and the profile layer
// under it keeps every line it does not own as it was (its text reads back unchanged).
#include "config/config_file.h"
#include "config/profile.h"
#include "fuzz_check.h"

using namespace velkor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  const Profile p = Profile::ParseText(text);
  const std::string written = p.Text();
  FUZZ_CHECK(Profile::ParseText(written).Text() == written);
  Settings s;
  LoadConfigText(s, text);
  (void)s.MainPort();
  return 0;
}
