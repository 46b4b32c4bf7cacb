// The reader of "users": any text loads without failing, and what the writer makes of the
// accounts read loads back to the same accounts (the same file text again).
#include "fuzz_check.h"
#include "users/registered.h"

using namespace velkor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRegUserDataBase db;
  db.LoadFromText(fuzz::Text(data, size));
  const std::string saved = db.FileText();
  TRegUserDataBase again;
  // What the writer makes is never taken for a damaged file.
  FUZZ_CHECK(again.LoadFromText(saved).Damage().empty());
  FUZZ_CHECK(again.Count() == db.Count());
  FUZZ_CHECK(again.FileText() == saved);
  return 0;
}
