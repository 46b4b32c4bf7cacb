// The generated workload of velkor-load: a vocabulary of made-up words drawn with a
// Zipf-like law (a few words are very common, most are rare), the MP3 files each client
// shares, the share packets (100 or 870) that carry them, search queries, and nicknames.
//
// Everything is derived from a seed, so a scenario run twice shares the same files and asks
// the same questions, and each client asks its own questions in its own order: a server
// leaves the searcher's own files out of its results, so who asks what decides the totals. The files satisfy the default share rules of a server: paths of at
// least 8 characters, ".mp3" files of at least 1 MiB and 10 seconds at 128 kbit/s.
//
// Header-only so that the tests compile it directly. Plain values, not thread-safe.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "proto.h"

namespace velkor::load {

// Word list, rank 0 the most frequent. Words are 4 to 8 lower-case letters built from
// consonant-vowel syllables, so they are valid search words (2 to 16 bytes, start with a
// letter) and never a file-type extension, which a server would take as a type filter.
// With `kana` each syllable is one katakana instead (2 to 4 of them, 6 to 12 bytes of
// UTF-8), for text beyond ASCII: the words of a Japanese server's users.
class Vocabulary {
 public:
  Vocabulary(size_t size, uint64_t seed, bool kana = false) : kana_(kana) {
    static constexpr std::string_view kConsonants = "bdfgklmnprstvz";
    static constexpr std::string_view kVowels = "aeiou";
    // Thirteen rows of five katakana, three bytes each.
    static constexpr std::string_view kKana =
        "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモラリルレロ"
        "ガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポ";
    // Extensions of the default type lists that this pattern can spell.
    static const std::set<std::string> kReserved = {"midi", "vivo"};
    std::mt19937_64 rng(seed ^ 0x5eedf00dULL);
    std::set<std::string> seen;
    if (size == 0) size = 1;
    while (words_.size() < size) {
      const int syllables = 2 + static_cast<int>(rng() % 3);
      std::string w;
      for (int i = 0; i < syllables; ++i) {
        if (kana) {
          w += kKana.substr(3 * (rng() % (kKana.size() / 3)), 3);
          continue;
        }
        w += kConsonants[rng() % kConsonants.size()];
        w += kVowels[rng() % kVowels.size()];
      }
      if (kReserved.count(w) || !seen.insert(w).second) continue;
      words_.push_back(std::move(w));
    }
  }
  size_t size() const { return words_.size(); }
  const std::string& Word(size_t rank) const { return words_[rank % words_.size()]; }
  bool kana() const { return kana_; }
  // The folder the generated files are under.
  std::string_view Root() const { return kana_ ? "C:\\音楽\\" : "C:\\Music\\"; }

 private:
  bool kana_ = false;
  std::vector<std::string> words_;
};

// Draws ranks 0..n-1 with probability proportional to 1 / (rank + 1)^exponent.
class ZipfSampler {
 public:
  ZipfSampler(size_t n, double exponent) {
    if (n == 0) n = 1;
    cumulative_.reserve(n);
    double total = 0;
    for (size_t r = 0; r < n; ++r) {
      total += 1.0 / std::pow(static_cast<double>(r + 1), exponent);
      cumulative_.push_back(total);
    }
  }
  template <typename Rng>
  size_t Sample(Rng& rng) const {
    std::uniform_real_distribution<double> u(0.0, cumulative_.back());
    const double x = u(rng);
    const auto it = std::upper_bound(cumulative_.begin(), cumulative_.end(), x);
    return std::min(static_cast<size_t>(it - cumulative_.begin()), cumulative_.size() - 1);
  }

 private:
  std::vector<double> cumulative_;
};

// A small random generator (SplitMix64) for the choices one client makes in one phase:
// its queries, browse targets, chat words and message addressees. Eight bytes of state, so
// that every one of 10,000 clients can own one; a stream depends only on the seed, the
// client and the phase, never on the order in which replies happen to arrive.
class ClientRng {
 public:
  using result_type = uint64_t;
  ClientRng() = default;
  ClientRng(uint64_t seed, uint32_t client, uint32_t stream)
      : state_(Mix(Mix(seed) ^ ((uint64_t{stream} << 32) | client))) {}
  static constexpr result_type min() { return 0; }
  static constexpr result_type max() { return UINT64_MAX; }
  result_type operator()() { return Mix(state_ += kGamma); }

 private:
  static constexpr uint64_t kGamma = 0x9E3779B97F4A7C15ULL;
  static uint64_t Mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  uint64_t state_ = 0;
};

struct FileSpec {
  std::string dir;    // prefix with its trailing backslash, e.g. "C:\Music\kado rimo\"
  std::string name;   // name relative to `dir`
  std::string md5;    // 32 hexadecimal digits
  uint64_t size = 0;
  int bitrate = 128;
  int frequency = 44100;
  int duration = 0;   // seconds

  std::string Path() const { return dir + name; }
};

// Six share arguments of one file after its name: md5 size bitrate frequency duration.
inline std::string ShareFields(const FileSpec& f) {
  return f.md5 + " " + std::to_string(f.size) + " " + std::to_string(f.bitrate) + " " +
         std::to_string(f.frequency) + " " + std::to_string(f.duration);
}

inline constexpr size_t kFilesPerFolder = 10;

// The files of client `client`: folders of kFilesPerFolder tracks under "C:\Music\".
inline std::vector<FileSpec> MakeFiles(const Vocabulary& vocab, const ZipfSampler& zipf, uint64_t seed,
                                       uint32_t client, size_t count) {
  std::mt19937_64 rng(seed * 1000003ULL + client * 7919ULL + 17);
  std::vector<FileSpec> files;
  files.reserve(count);
  std::string dir;
  for (size_t i = 0; i < count; ++i) {
    if (i % kFilesPerFolder == 0) {
      dir = std::string(vocab.Root()) + vocab.Word(zipf.Sample(rng)) + " " + vocab.Word(zipf.Sample(rng)) + "\\";
    }
    FileSpec f;
    f.dir = dir;
    char track[8];
    std::snprintf(track, sizeof track, "%02zu", i % kFilesPerFolder + 1);
    f.name = std::string(track) + " " + vocab.Word(zipf.Sample(rng)) + " " + vocab.Word(zipf.Sample(rng)) + " " +
             vocab.Word(zipf.Sample(rng)) + ".mp3";
    // 1.5 to 9.5 MiB at 128 kbit/s: 98 to 622 seconds.
    f.size = 1572864 + rng() % (8 * 1048576);
    f.duration = static_cast<int>(f.size * 8 / 128000);
    static constexpr char kHex[] = "0123456789abcdef";
    for (int k = 0; k < 32; ++k) f.md5 += kHex[rng() % 16];
    files.push_back(std::move(f));
  }
  return files;
}

// Packets of code 100, one per file: "path" md5 size bitrate frequency duration.
inline std::vector<std::string> SharePackets100(const std::vector<FileSpec>& files) {
  std::vector<std::string> payloads;
  payloads.reserve(files.size());
  for (const auto& f : files) payloads.push_back("\"" + f.Path() + "\" " + ShareFields(f));
  return payloads;
}

// Packets of code 870: "folder" followed by "name" and the five fields of each file of that
// folder; a folder whose files do not fit one packet continues in the next.
inline std::vector<std::string> SharePackets870(const std::vector<FileSpec>& files,
                                                size_t limit = kMaxClientPayload) {
  std::vector<std::string> payloads;
  std::string current;
  std::string current_dir;
  for (const auto& f : files) {
    const std::string entry = " \"" + f.name + "\" " + ShareFields(f);
    if (current.empty() || f.dir != current_dir || current.size() + entry.size() > limit) {
      if (!current.empty()) payloads.push_back(std::move(current));
      current = "\"" + f.dir + "\"";
      current_dir = f.dir;
    }
    current += entry;
  }
  if (!current.empty()) payloads.push_back(std::move(current));
  return payloads;
}

// Distinct words for one query, between min_words and max_words of them.
template <typename Rng>
std::vector<std::string> MakeQueryWords(const Vocabulary& vocab, const ZipfSampler& zipf, Rng& rng, int min_words,
                                        int max_words) {
  if (min_words < 1) min_words = 1;
  if (max_words < min_words) max_words = min_words;
  const int n = min_words + static_cast<int>(rng() % static_cast<uint64_t>(max_words - min_words + 1));
  std::vector<std::string> words;
  for (int tries = 0; static_cast<int>(words.size()) < n && tries < n * 20; ++tries) {
    std::string w = vocab.Word(zipf.Sample(rng));
    if (std::find(words.begin(), words.end(), w) == words.end()) words.push_back(std::move(w));
  }
  return words;
}

inline std::string SearchPayload(const std::vector<std::string>& words, int max_results) {
  std::string text;
  for (const auto& w : words) text += (text.empty() ? "" : " ") + w;
  return "FILENAME CONTAINS \"" + text + "\" MAX_RESULTS " + std::to_string(max_results);
}

// True when every query word is a whole word of the path (compared in ASCII lower case;
// bytes from 0x80 up belong to words, as kana do).
inline bool PathHasWords(std::string_view path, const std::vector<std::string>& words) {
  std::set<std::string> have;
  std::string cur;
  for (char c : path) {
    const char l = AsciiLower(c);
    if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || static_cast<unsigned char>(c) >= 0x80) {
      cur += l;
    } else if (!cur.empty()) {
      have.insert(cur);
      cur.clear();
    }
  }
  if (!cur.empty()) have.insert(cur);
  for (const auto& w : words) {
    std::string lw;
    for (char c : w) lw += AsciiLower(c);
    if (!have.count(lw)) return false;
  }
  return true;
}

// Characters a server accepts in a nickname.
inline bool IsNickChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("$-@[]^_{}").find(c) != std::string_view::npos;
}

inline constexpr size_t kMaxNickLength = 19;

// A prefix that keeps two runs started side by side from taking each other's nicknames:
// "ld" and four base-36 characters of the given salt (process id and start time).
inline std::string AutoNickPrefix(uint64_t salt) {
  static constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string p = "ld";
  salt = (salt * 6364136223846793005ULL + 1442695040888963407ULL) >> 16;
  for (int i = 0; i < 4; ++i) {
    p += kDigits[salt % 36];
    salt /= 36;
  }
  return p + "_";
}

inline std::string Nickname(std::string_view prefix, uint32_t index) {
  return std::string(prefix) + std::to_string(index);
}

// A prefix is usable when every nickname it forms with up to `clients` is valid.
inline bool IsValidNickPrefix(std::string_view prefix, uint32_t clients) {
  if (prefix.empty()) return false;
  for (char c : prefix) {
    if (!IsNickChar(c)) return false;
  }
  const size_t digits = std::to_string(clients > 0 ? clients - 1 : 0).size();
  return prefix.size() + digits <= kMaxNickLength;
}

}  // namespace velkor::load
