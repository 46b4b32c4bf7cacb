// The argument splitter of the protocol and the data-file tokenizer, with the quoting that
// writes their input: whatever a payload or a file line holds, the splitters never fail,
// and what the writers quote reads back as it was written.
#include <string>
#include <vector>

#include "core/text.h"
#include "fuzz_check.h"
#include "users/data_file.h"

using namespace velkor;

namespace {

bool HasQuote(const std::string& s) { return s.find('"') != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = fuzz::Text(data, size);
  std::vector<std::string> args;
  const int n = SplitArgs(text, args);
  FUZZ_CHECK(n == static_cast<int>(args.size()));
  size_t bytes = 0;
  for (const std::string& a : args) bytes += a.size();
  FUZZ_CHECK(bytes <= text.size());

  // Arguments without quotes, joined, split back into themselves.
  std::vector<std::string> plain;
  for (const std::string& a : args)
    if (!HasQuote(a)) plain.push_back(a);
  FUZZ_CHECK(SplitArgs(JoinArgs(plain)) == plain);
  for (const std::string& a : plain) {
    const std::vector<std::string> one = SplitArgs(QuoteArg(a));
    FUZZ_CHECK(one.size() == 1 && (one[0] == a || Trim(a).empty()));
  }

  // The rest after k arguments is a tail of the text.
  for (int k = 0; k <= n + 1; ++k) {
    const std::string rest = SkipArgs(text, k);
    FUZZ_CHECK(rest.size() <= text.size() && text.substr(text.size() - rest.size()) == rest);
  }
  (void)FirstArg(text);

  // The data-file tokenizer, and two fields written as the data files write them.
  std::vector<std::string> fields;
  SplitLine(text, fields);
  const size_t cut = text.size() / 2;
  const std::string_view a = text.substr(0, cut), b = text.substr(cut);
  const std::vector<std::string> back = SplitLine(FirstFileField(a) + " " + FileField(b));
  FUZZ_CHECK(back == (std::vector<std::string>{CleanFieldText(a), CleanFieldText(b)}));
  return 0;
}
