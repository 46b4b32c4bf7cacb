/*
 * Converts text between CP932 and UTF-8 through lookup tables that are filled from iconv once, so
 * converting a text makes no iconv calls itself. A code without a reversible character is decoded
 * to kEscapeBase plus the code, and the encoder turns such an escape back into its bytes. ASCII
 * runs are copied as they are in both directions. The decoder, the encoder and the table builder
 * must agree on the lead and trail ranges and on PairIndex.
 */
#include "core/cp932.h"

#include <iconv.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/fold.h"

namespace velkor::cp932 {
namespace {

// Start of a Unicode private-use plane, so escapes do not collide with assigned characters. The
// pair 85 40, if it has to be escaped, becomes U+F8540.
constexpr char32_t kEscapeBase = 0xF0000;

bool IsLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsTrail(unsigned b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

constexpr size_t kLeads = 31 + 29;    // 81-9F, E0-FC
constexpr size_t kTrails = 0xFD - 0x40;  // 40-FC (7F stays unused)

// Both bytes must have passed IsLead and IsTrail, or the subtractions wrap and the index leaves
// the table. Lead E0 with trail 40 gives row 31 and index 31 * 189 + 0 = 5859.
size_t PairIndex(unsigned lead, unsigned trail) {
  const size_t l = lead <= 0x9F ? lead - 0x81 : lead - 0xE0 + 31;
  return l * kTrails + (trail - 0x40);
}

// Writes the UTF-8 of `cp` at `p`; the position after it.
char* PutUtf8(char32_t cp, char* p) {
  // Writes up to four bytes without a length check, so the caller provides the room. U+3042
  // becomes E3 81 82.
  if (cp < 0x80) {
    *p++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *p++ = static_cast<char>(0xC0 | (cp >> 6));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (cp >> 12));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (cp >> 18));
    *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return p;
}

void PutUtf8(char32_t cp, std::string& out) {
  char buffer[4];
  out.append(buffer, static_cast<size_t>(PutUtf8(cp, buffer) - buffer));
}

// One iconv conversion descriptor, closed with its owner.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  // A copy would close the same descriptor twice.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // The whole of `in` converted, or false.
  bool Convert(std::string_view in, std::string& out) {
    // Returns the descriptor to its initial state, so that a conversion that failed before leaves
    // nothing behind for this one.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    // Enough for the single characters the tables are built from; a longer result makes iconv fail
    // and Convert return false.
    char buffer[16];
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = buffer;
    size_t ol = sizeof buffer;
    // Only -1 is a failure. A positive result counts irreversible conversions and is accepted,
    // which is why roundTrip compares the bytes itself.
    if (iconv(cd_, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return false;
    // Flushes whatever the converter still holds, since that belongs to the result.
    if (iconv(cd_, nullptr, nullptr, &op, &ol) == static_cast<size_t>(-1)) return false;
    out.assign(buffer, static_cast<size_t>(op - buffer));
    return true;
  }

 private:
  iconv_t cd_;
};

// The one code point that `utf8` holds, or 0.
char32_t OneCodePoint(const std::string& utf8) {
  char32_t cp = 0;
  const int len = DecodeUtf8(utf8, cp);
  // The length must cover the whole string, so a code that decodes to two characters gives 0 and
  // is escaped.
  return len > 0 && static_cast<size_t>(len) == utf8.size() ? cp : 0;
}

// glibc's answers, character by character. 0 in a decoding table: the code is escaped; 0 in
// the encoding table: CP932 has no such character.
struct Tables {
  bool available = false;
  std::array<char32_t, 128> single{};         // bytes 80-FF
  std::vector<char32_t> pair;                 // by PairIndex
  std::vector<uint16_t> encode;               // BMP code point -> code (below 0x100: one byte)

  Tables() : pair(kLeads * kTrails, 0), encode(0x10000, 0) {
    std::unique_ptr<Converter> dec, enc;
    // Tries the next name only when either direction fails to open; if none works, the last pair
    // is left for the check below.
    for (const char* name : {"CP932", "WINDOWS-31J"}) {
      dec = std::make_unique<Converter>("UTF-8", name);
      enc = std::make_unique<Converter>(name, "UTF-8");
      if (dec->ok() && enc->ok()) break;
    }
    // The tables then stay all zero: the decoder escapes each non-ASCII byte or pair, and the
    // encoder writes '?' for characters that are not escapes.
    if (!dec->ok() || !enc->ok()) return;
    available = true;
    std::string text, back;
    // Decoding keeps only the codes that come back as themselves.
    auto roundTrip = [&](const std::string& code) -> char32_t {
      if (!dec->Convert(code, text)) return 0;
      const char32_t cp = OneCodePoint(text);
      // When two codes decode to one character, only the code that the encoder picks keeps it. The
      // other is escaped, so its bytes are not changed on the way back.
      if (cp == 0 || !enc->Convert(text, back) || back != code) return 0;
      return cp;
    };
    for (unsigned b = 0x80; b <= 0xFF; ++b) single[b - 0x80] = roundTrip(std::string(1, static_cast<char>(b)));
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      if (!IsLead(lead)) continue;
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        if (!IsTrail(trail)) continue;
        const char code[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        pair[PairIndex(lead, trail)] = roundTrip(std::string(code, 2));
      }
    }
    // Encoding takes whatever glibc writes for a character, one-way choices included.
    for (char32_t cp = 0x80; cp < 0x10000; ++cp) {
      // Surrogates are not characters and have no valid UTF-8 form; their entries stay 0.
      if (cp >= 0xD800 && cp < 0xE000) continue;
      text.clear();
      PutUtf8(cp, text);
      if (!enc->Convert(text, back) || back.empty() || back.size() > 2) continue;
      const auto b0 = static_cast<unsigned char>(back[0]);
      // Two bytes are packed with the lead on top: 82 A0 is stored as 0x82A0.
      encode[cp] = back.size() == 1 ? b0 : static_cast<uint16_t>(b0 << 8 | static_cast<unsigned char>(back[1]));
    }
  }
};

const Tables& GetTables() {
  // Built on the first call; the language makes other threads wait until it is finished, and
  // afterwards it is only read.
  static const Tables tables;
  return tables;
}

}  // namespace

bool Available() { return GetTables().available; }

bool IsEscapedPair(char32_t cp) {
  if (cp < kEscapeBase + 0x8140 || cp > kEscapeLast) return false;
  const unsigned code = cp - kEscapeBase;
  // The range alone is not enough: U+F817F lies inside it, but 7F is no trail byte.
  return IsLead(code >> 8) && IsTrail(code & 0xFF);
}

void AppendUtf8(std::string_view cp932, std::string& out) {
  const size_t ascii = AsciiPrefixLength(cp932);
  out.append(cp932.data(), ascii);
  // Pure ASCII returns here and does not cause the tables to be built.
  if (ascii == cp932.size()) return;
  const Tables& t = GetTables();
  const auto* b = reinterpret_cast<const unsigned char*>(cp932.data());
  const size_t n = cp932.size();
  // No byte becomes more than four.
  const size_t start = out.size();
  // Room for the worst case, cut back at the end. The resize may move the storage, so the pointers
  // into `out` are taken after it and the input must not be a view of `out`.
  out.resize(start + (n - ascii) * 4);
  char* const first = out.data() + start;
  char* p = first;
  for (size_t i = ascii; i < n;) {
    const unsigned c = b[i];
    if (c < 0x80) {
      // Paths and result lines are mostly ASCII between their Japanese names.
      const size_t run = AsciiPrefixLength(cp932.substr(i));
      // The run holds at least the byte just tested, so the loop moves on.
      std::memcpy(p, cp932.data() + i, run);
      p += run;
      i += run;
    } else if (IsLead(c) && i + 1 < n && IsTrail(b[i + 1])) {
      const unsigned trail = b[i + 1];
      const char32_t cp = t.pair[PairIndex(c, trail)];
      p = PutUtf8(cp ? cp : kEscapeBase + (c << 8 | trail), p);
      i += 2;
    } else {
      // A lead byte without a valid trail also lands here and is consumed alone, so the next byte
      // is read afresh: 81 20 becomes U+F0081 and a blank.
      const char32_t cp = t.single[c - 0x80];
      p = PutUtf8(cp ? cp : kEscapeBase + c, p);
      ++i;
    }
  }
  out.resize(start + static_cast<size_t>(p - first));
}

void AppendCp932(std::string_view utf8, std::string& out) {
  const size_t ascii = AsciiPrefixLength(utf8);
  out.append(utf8.data(), ascii);
  if (ascii == utf8.size()) return;
  const Tables& t = GetTables();
  const size_t n = utf8.size();
  // Never more bytes than it reads.
  const size_t start = out.size();
  // A character of two or more UTF-8 bytes gives at most two here, and a byte that is not UTF-8
  // gives one.
  out.resize(start + (n - ascii));
  char* const first = out.data() + start;
  char* p = first;
  for (size_t i = ascii; i < n;) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      const size_t run = AsciiPrefixLength(utf8.substr(i));
      std::memcpy(p, utf8.data() + i, run);
      p += run;
      i += run;
      continue;
    }
    char32_t cp;
    const int len = DecodeUtf8(utf8.substr(i), cp);
    if (len == 0) {
      *p++ = static_cast<char>(c);  // not UTF-8: carried as it came
      ++i;
      continue;
    }
    i += static_cast<size_t>(len);
    // 0 stands for "no code" and ends as '?'. It remains for characters CP932 lacks, for those
    // above U+FFFF that are not escapes, and for escapes that hold no valid pair.
    unsigned code = 0;
    if (cp >= kEscapeFirst && cp <= kEscapeLast) {
      const unsigned escaped = cp - kEscapeBase;
      // Checking the pair keeps a made-up escape from writing two bytes that the decoder would not
      // read as one code.
      if (escaped <= 0xFF || IsEscapedPair(cp)) code = escaped;
    } else if (cp < 0x10000) {
      code = t.encode[cp];
    }
    if (code == 0) {
      *p++ = '?';
    } else if (code <= 0xFF) {
      *p++ = static_cast<char>(code);
    } else {
      *p++ = static_cast<char>(code >> 8);
      *p++ = static_cast<char>(code & 0xFF);
    }
  }
  out.resize(start + static_cast<size_t>(p - first));
}

}  // namespace velkor::cp932
