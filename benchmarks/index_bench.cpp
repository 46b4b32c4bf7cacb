// Micro-benchmarks of the keyword index: sharing and unsharing one file and searching for
// one, two and three words over an index of 1,000,000 shares with realistic paths
// ("C:\Music\Artist Name\Album Title\07 - Song Title.mp3", words from a Zipf-like
// vocabulary). The index runs without the cooperative pause (CPUDisable on).
//
// Two data sets: names in ASCII only (BM_Index...), and a mixed one (BM_MixedIndex...) where
// 30 % of the artists, with their albums and tracks, have Japanese names (kana and kanji,
// under "C:\音楽\") or accented Latin ones in mixed case, some of them decomposed.
//
// Run: velkor_bench --benchmark_filter=Index --benchmark_min_time=0.5
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/fold.h"
#include "core/text.h"
#include "share/search_engine.h"
#include "share/share_list.h"

namespace velkor {
namespace {

// Builds a large in-memory share index once per data set and times operations against it. A World
// draws its vocabularies, then a catalogue of artists and albums, then shares whole albums into
// one ShareIndex through its users' lists, keeping some paths as samples. The benchmarks reach it
// through TheWorld or TheMixedWorld, so it is built on first use and then shared by the ones that
// follow. Those that add files do so through a temporary User and must take them out again,
// because later searches and memory figures read the same index. Fixed seeds make the worlds and
// the queries repeatable.
constexpr int kShares = 1'000'000;
constexpr int kUsers = 2'000;
// Words generated before duplicates are dropped, so a vocabulary ends up with at most this many.
constexpr int kVocabulary = 30'000;
constexpr int kArtists = 40'000;

enum class Script { kAscii, kJapanese, kAccented };

// Words made of syllables, drawn with Zipf-like frequencies.
class Vocabulary {
 public:
  explicit Vocabulary(std::mt19937_64& rng, Script script = Script::kAscii, int size = kVocabulary) {
    static const char* kSyllables[] = {"ka", "ro", "mi", "ta", "len", "dor", "sa", "vi", "el", "an", "to", "ri",
                                       "mo", "na", "ber", "gal", "fin", "zu", "que", "ex", "lo", "ve", "dan", "cer",
                                       "blu", "sky", "mar", "tin", "go", "ul", "pre", "st", "or", "ia", "nu", "hol"};
    static const char* kKana[] = {"か", "さ", "た", "な", "は", "ま", "や", "ら", "わ", "き", "し", "ち", "に",
                                  "み", "り", "く", "す", "つ", "の", "こ", "と", "ん", "ア", "イ", "カ", "サ",
                                  "ラ", "ー", "東", "京", "夜", "明", "歌", "愛", "心", "空", "海", "花", "風"};
    // First syllables in upper or title case, the rest in lower case; a few decomposed.
    static const char* kAccentedFirst[] = {"É", "Ça", "Lé", "Mü", "Ñi", "Ös", "Ål", "Ø", "Àr", "Be", "To", "Ri",
                                           "E\u0301", "ÉLÉ", "CAFÉ", "Ü"};
    static const char* kAccentedRest[] = {"é", "lé", "ça", "rè", "mü", "ñi", "ös", "ål", "ø", "ar", "be", "to",
                                          "ri", "on", "der", "ße", "ão", "ên", "ïs", "ûr", "e\u0301", "na"};
    std::vector<std::string> seen;
    while (static_cast<int>(words_.size()) < size) {
      int parts = 1 + static_cast<int>(rng() % 3);
      std::string w;
      if (script == Script::kAscii) {
        for (int i = 0; i < parts; ++i) w += kSyllables[rng() % std::size(kSyllables)];
        // A single two-letter syllable such as "ka" is thrown away and drawn again. The retry uses
        // up generator draws too, so changing this limit changes everything drawn after it.
        if (w.size() < 3) continue;
        w[0] = static_cast<char>(w[0] - 'a' + 'A');
      } else if (script == Script::kJapanese) {
        // The loop runs to parts inclusive, so a Japanese word has two to four pieces.
        for (int i = 0; i <= parts; ++i) w += kKana[rng() % std::size(kKana)];
      } else {
        // One first piece and one to three others. Both tables hold plain pieces as well, so a
        // word such as "Be" + "na" comes out in pure ASCII.
        w += kAccentedFirst[rng() % std::size(kAccentedFirst)];
        for (int i = 0; i < parts; ++i) w += kAccentedRest[rng() % std::size(kAccentedRest)];
      }
      words_.push_back(w);
    }
    // Duplicates must be adjacent for unique to drop them, hence the sort. The shuffle then undoes
    // the alphabetical order, which would otherwise decide which words are frequent.
    std::sort(words_.begin(), words_.end());
    words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
    std::shuffle(words_.begin(), words_.end(), rng);
    double sum = 0;
    cdf_.resize(words_.size());
    // Running sums of the weights, scaled below to end at 1. With three words the sums are 1, 1.5
    // and 1.83, which become about 0.55, 0.82 and 1.
    for (size_t i = 0; i < words_.size(); ++i) cdf_[i] = sum += 1.0 / std::pow(static_cast<double>(i + 1), 1.0);
    for (double& c : cdf_) c /= sum;
  }
  const std::string& Draw(std::mt19937_64& rng) const {
    double u = std::uniform_real_distribution<double>(0, 1)(rng);
    // The first entry not below u names the word: with the three-word table above, u = 0.6 passes
    // 0.55 and stops at 0.82, giving rank 1. The min keeps the index on the last word should the
    // search run off the end.
    size_t i = std::lower_bound(cdf_.begin(), cdf_.end(), u) - cdf_.begin();
    return words_[std::min(i, words_.size() - 1)];
  }
  // Rank 0 is the most frequent word. The rank is not checked, so it must be below the number of
  // distinct words.
  const std::string& Ranked(size_t rank) const { return words_[rank]; }

 private:
  // In rank order; cdf_ runs parallel to it, entry for entry.
  std::vector<std::string> words_;
  std::vector<double> cdf_;
};

std::string Phrase(const Vocabulary& v, std::mt19937_64& rng, int words) {
  std::string s;
  for (int i = 0; i < words; ++i) {
    if (i) s += ' ';
    s += v.Draw(rng);
  }
  return s;
}

// The names that paths are built from. Albums lie flat in artist order: those of artist a are at
// 5a to 5a + 4.
struct Catalog {
  std::vector<std::string> artists;
  std::vector<std::string> albums;  // five per artist
  // Has one entry per artist in both worlds, kAscii throughout in the ASCII one, because the share
  // loop and NewPaths index it without asking which world they are in.
  std::vector<Script> scripts;      // per artist (mixed data set only)
};

// One sharer. The list has to be created over the index before the first Share; the counts belong
// to that list and go along with each share and unshare.
struct User {
  std::unique_ptr<TShareList> list;
  TShareCounts counts;
  bool firewalled = false;
  std::string nick;
};

int RandomBitrate(std::mt19937_64& rng) {
  // Repeated entries act as weights: 128 fills 6 of the 14 places, so about 43 % of the albums get
  // it.
  static const int kRates[] = {128, 128, 128, 128, 128, 128, 192, 192, 160, 320, 256, 112, 96, 64};
  return kRates[rng() % (sizeof(kRates) / sizeof(kRates[0]))];
}

// The shared world: one index of a million shares over two thousand users.
class World {
 public:
  // `mixed`: 30 % of the artists get Japanese or accented names. The ASCII world draws
  // exactly what it always did, so its figures stay comparable over time.
  explicit World(bool mixed)
      : mixed_(mixed),
        rng_(20240601),
        vocabulary_(rng_),
        japanese_(mixed_rng_, Script::kJapanese, mixed ? 10'000 : 1),
        accented_(mixed_rng_, Script::kAccented, mixed ? 10'000 : 1) {
    for (int a = 0; a < kArtists; ++a) {
      Script script = Script::kAscii;
      // Without mixed_ the test stops before drawing, so the ASCII world uses no numbers here.
      // Otherwise 3 in 10 artists leave ASCII and a second draw splits them evenly between the
      // other two scripts.
      if (mixed_ && rng_() % 10 < 3) script = rng_() % 2 ? Script::kJapanese : Script::kAccented;
      catalog_.scripts.push_back(script);
      catalog_.artists.push_back(Phrase(vocabulary(script), rng_, 2));
      for (int b = 0; b < 5; ++b) catalog_.albums.push_back(Phrase(vocabulary(script), rng_, 2));
    }
    // Taken after the catalogue is filled, so its strings stay out of the figure. The users, their
    // lists, the index and the sample paths are all counted in it.
    const size_t heap_before = HeapInUse();
    size_t path_bytes = 0;
    for (int u = 0; u < kUsers; ++u) {
      auto user = std::make_unique<User>();
      user->list = std::make_unique<TShareList>(index);
      // One user in five is firewalled: 0, 5, 10 and so on.
      user->firewalled = u % 5 == 0;
      user->nick = "user" + std::to_string(u);
      users.push_back(std::move(user));
    }
    // Only the inner loop advances n. It tests the limit as well, so the last album is cut short
    // and the total is exactly kShares.
    for (int n = 0; n < kShares;) {
      User& u = *users[rng_() % kUsers];
      // A whole album of a popular artist.
      int artist = static_cast<int>(std::min<double>(kArtists - 1, std::pow(rng_() % 1000000 / 1e6, 2.0) * kArtists));
      int album = artist * 5 + static_cast<int>(rng_() % 5);
      int bitrate = RandomBitrate(rng_);
      const Script script = catalog_.scripts[artist];
      std::string dir = MusicFolder(script) + catalog_.artists[artist] + "\\" + catalog_.albums[album] + "\\";
      for (int t = 1; t <= 12 && n < kShares; ++t, ++n) {
        std::string path = dir + (t < 10 ? "0" : "") + std::to_string(t) + " - " +
                           Phrase(vocabulary(script), rng_, 2 + static_cast<int>(rng_() % 2)) + ".mp3";
        path_bytes += path.size();
        if (script != Script::kAscii) ++non_ascii_shares;
        Share(u, path, bitrate);
        // Keeps about 10,300 paths, spread over the whole build, from which RunSearches takes its
        // queries.
        if (n % 97 == 0) sample_paths.push_back(path);
      }
    }
    heap_bytes_per_share = static_cast<double>(HeapInUse() - heap_before) / kShares;
    average_path = static_cast<double>(path_bytes) / kShares;
  }

  static std::string MusicFolder(Script script) { return script == Script::kJapanese ? "C:\\音楽\\" : "C:\\Music\\"; }

  const Vocabulary& vocabulary(Script script = Script::kAscii) const {
    switch (script) {
      case Script::kJapanese: return japanese_;
      case Script::kAccented: return accented_;
      default: return vocabulary_;
    }
  }
  // The vocabulary of a query: in the mixed world, 30 % of them use the other scripts.
  const Vocabulary& QueryVocabulary(std::mt19937_64& rng) const {
    // Draws from the caller's generator, not the world's, so choosing queries leaves the world's
    // own sequence alone.
    if (!mixed_ || rng() % 10 >= 3) return vocabulary_;
    return rng() % 2 ? japanese_ : accented_;
  }
  bool mixed() const { return mixed_; }

  // Shares one path for a user, both while the world is built and inside the timed loops. The size
  // comes from rng_, so each call moves the world's sequence on.
  ShareResult Share(User& u, std::string_view path, int bitrate) {
    auto [dir, name] = SplitSharePath(path);
    ShareFileRequest r;
    r.keyword_source = path;
    r.directory = dir;
    r.name = name;
    r.size = 3'000'000 + rng_() % 5'000'000;
    r.bitrate = static_cast<uint16_t>(bitrate);
    r.frequency = 44100;
    r.duration = 200;
    r.type = kTypeMp3;
    r.category = ShareCategory(kTypeMp3, bitrate, u.firewalled);
    return u.list->ShareFile(r, true, u.counts, totals);
  }

  double IndexBytesPerShare() const {
    size_t bytes = index.MemoryBytes();
    // Adds the lists of the world's own users; a benchmark's temporary User is not in this vector.
    for (const auto& u : users) bytes += u->list->MemoryBytes();
    return static_cast<double>(bytes) / static_cast<double>(index.SharesInUse());
  }

  static size_t HeapInUse() {
    struct mallinfo2 mi = mallinfo2();
    // glibc reports large blocks obtained by mmap apart from those in its arenas, so both are
    // needed to count big vectors.
    return mi.uordblks + mi.hblkhd;
  }

  std::mt19937_64& rng() { return rng_; }
  const Catalog& catalog() const { return catalog_; }

  ShareIndex index;
  ExtensionSets extensions;
  ShareTotals totals;
  std::vector<std::unique_ptr<User>> users;
  std::vector<std::string> sample_paths;
  double heap_bytes_per_share = 0;
  double average_path = 0;
  // Counted by the artist's script, not by looking at the bytes of the path.
  int non_ascii_shares = 0;

 private:
  bool mixed_;
  // Must stay declared before vocabulary_: members are initialised in declaration order, and the
  // vocabulary draws from this generator in its constructor. The same holds for mixed_rng_ and the
  // two vocabularies after it.
  std::mt19937_64 rng_;
  Vocabulary vocabulary_;
  // The other scripts' words come from a generator of their own, so that the main one
  // draws the same sequence in both worlds up to the first artist.
  std::mt19937_64 mixed_rng_{20261221};
  // In the ASCII world this and accented_ are built with a single word, since nothing there draws
  // from them.
  Vocabulary japanese_;
  Vocabulary accented_;
  Catalog catalog_;
};

World& TheWorld() {
  // Built by the first benchmark that asks for it, before its timed loop starts, and never
  // deleted, so no time goes into tearing down a million shares at exit.
  static World* world = new World(false);
  return *world;
}

World& TheMixedWorld() {
  static World* world = new World(true);
  return *world;
}

// Fresh paths of the same shape as the world's.
std::vector<std::string> NewPaths(World& w, int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    // Artists are picked evenly here, not by popularity, and only the first album of each is used.
    int artist = static_cast<int>(w.rng()() % kArtists);
    const Script script = w.catalog().scripts[artist];
    out.push_back(World::MusicFolder(script) + w.catalog().artists[artist] + "\\" + w.catalog().albums[artist * 5] +
                  "\\" + std::to_string(10 + i % 90) + " - " + Phrase(w.vocabulary(script), w.rng(), 2) + " " +
                  std::to_string(i) + ".mp3");
  }
  return out;
}

void ShareFileBench(benchmark::State& state, World& w) {
  User u;
  u.list = std::make_unique<TShareList>(w.index);
  const std::vector<std::string> paths = NewPaths(w, 10000);
  size_t i = 0;
  for (auto _ : state) {
    // After 10,000 files the list is emptied with the clock stopped, so no path is shared twice
    // and the index stays close to its million shares.
    if (i == paths.size()) {
      state.PauseTiming();
      u.list->UnshareAll(u.counts, w.totals);
      i = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(w.Share(u, paths[i++], 128));
  }
  state.SetItemsProcessed(state.iterations());
  // Puts the index back to the world's own shares for the benchmarks that follow.
  u.list->UnshareAll(u.counts, w.totals);
}
void BM_IndexShareFile(benchmark::State& state) { ShareFileBench(state, TheWorld()); }
void BM_MixedIndexShareFile(benchmark::State& state) { ShareFileBench(state, TheMixedWorld()); }
BENCHMARK(BM_IndexShareFile);
BENCHMARK(BM_MixedIndexShareFile);

void UnshareNewestFileBench(benchmark::State& state, World& w) {
  User u;
  u.list = std::make_unique<TShareList>(w.index);
  const std::vector<std::string> paths = NewPaths(w, 10000);
  int next = 0;
  for (auto _ : state) {
    // Refills the list untimed, on the first iteration too, since next starts at 0.
    if (next == 0) {
      state.PauseTiming();
      for (const std::string& p : paths) w.Share(u, p, 128);
      next = static_cast<int>(paths.size());
      state.ResumeTiming();
    }
    // Walks the batch backwards, so the file removed is the one shared last among those left.
    benchmark::DoNotOptimize(u.list->UnshareFile(paths[--next], u.counts, w.totals));
  }
  state.SetItemsProcessed(state.iterations());
  // The run can end in the middle of a batch; this removes the files still shared.
  u.list->UnshareAll(u.counts, w.totals);
}
void BM_IndexUnshareNewestFile(benchmark::State& state) { UnshareNewestFileBench(state, TheWorld()); }
void BM_MixedIndexUnshareNewestFile(benchmark::State& state) { UnshareNewestFileBench(state, TheMixedWorld()); }
BENCHMARK(BM_IndexUnshareNewestFile);
BENCHMARK(BM_MixedIndexUnshareNewestFile);

// Queries of 1..3 words taken from the paths of real shares, so most find something.
void RunSearches(benchmark::State& state, World& w, int words, bool popular) {
  // A fixed seed per word count, so each run searches for the same queries.
  std::mt19937_64 rng(7 + words);
  std::vector<std::string> queries;
  for (int i = 0; i < 512; ++i) {
    WordList keys;
    if (popular) {
      // Top-ranked words of the vocabulary: many shares carry them, so results reach 100.
      // The words of one query come from one script, as the names they look for do.
      const Vocabulary& v = w.mixed() ? w.QueryVocabulary(rng) : w.vocabulary();
      // Each position has its own band of four ranks: 0 to 3, then 4 to 7, then 8 to 11. A query
      // therefore never uses the same rank twice.
      for (int k = 0; k < words; ++k) keys.push_back(Word::Of(FoldText(v.Ranked(rng() % 4 + k * 4))));
    } else {
      const std::string& path = w.sample_paths[rng() % w.sample_paths.size()];
      w.index.ExtractShareKeywords(path, keys);
      // Every path ends in ".mp3", so this word would match the whole index and tell nothing about
      // the title.
      keys.erase(keys.begin());  // "mp3"
      std::shuffle(keys.begin(), keys.end(), rng);
      // After the shuffle this keeps a random choice of the path's words. A path with fewer words
      // than asked for gives a shorter query.
      keys.resize(std::min<size_t>(keys.size(), static_cast<size_t>(words)));
    }
    std::string q;
    for (const Word& k : keys) (q += k.view()) += ' ';
    queries.push_back(q);
  }
  // User 1 is not firewalled, as only multiples of five are.
  const User& searcher = *w.users[1];
  TSearchStruct query;
  std::string line;
  size_t qi = 0;
  int64_t results = 0;
  WordList inc, exc;
  for (auto _ : state) {
    query.Reset(100);
    query.Contains = queries[qi++ % queries.size()];
    // Splitting the query text is part of the timed work, as is building the result lines below.
    ExtractSearchWords(query.Contains, query.Excludes, inc, exc);
    SearchScope scope{searcher.firewalled, searcher.list->Id()};
    results += SearchEngine(w.index, w.extensions, query, inc, exc, scope, [&](const TShareList& owner, const TShare& s) {
      // The 201 line as the search command builds it.
      line.clear();
      line += '"';
      line += owner.Directory(s);
      line += owner.Name(s);
      line += "\" 00000000000000000000000000000000 ";
      line += std::to_string(s.Size);
      line += ' ';
      line += std::to_string(s.Bitrate);
      line += ' ';
      line += std::to_string(s.Frequency);
      line += ' ';
      line += std::to_string(s.Duration);
      line += " user 0 7";
      benchmark::DoNotOptimize(line.data());
      return true;
    });
  }
  // Shows whether a timing comes from many results or few, without which the search figures are
  // hard to compare.
  state.counters["results_per_search"] = static_cast<double>(results) / static_cast<double>(state.iterations());
}

void BM_IndexSearchOneWord(benchmark::State& state) { RunSearches(state, TheWorld(), 1, false); }
void BM_IndexSearchTwoWords(benchmark::State& state) { RunSearches(state, TheWorld(), 2, false); }
void BM_IndexSearchThreeWords(benchmark::State& state) { RunSearches(state, TheWorld(), 3, false); }
void BM_IndexSearchTwoPopularWords(benchmark::State& state) { RunSearches(state, TheWorld(), 2, true); }
void BM_IndexSearchThreePopularWords(benchmark::State& state) { RunSearches(state, TheWorld(), 3, true); }
BENCHMARK(BM_IndexSearchOneWord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexSearchTwoWords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexSearchThreeWords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexSearchTwoPopularWords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndexSearchThreePopularWords)->Unit(benchmark::kMicrosecond);

void BM_MixedIndexSearchOneWord(benchmark::State& state) { RunSearches(state, TheMixedWorld(), 1, false); }
void BM_MixedIndexSearchTwoWords(benchmark::State& state) { RunSearches(state, TheMixedWorld(), 2, false); }
void BM_MixedIndexSearchThreeWords(benchmark::State& state) { RunSearches(state, TheMixedWorld(), 3, false); }
void BM_MixedIndexSearchTwoPopularWords(benchmark::State& state) { RunSearches(state, TheMixedWorld(), 2, true); }
void BM_MixedIndexSearchThreePopularWords(benchmark::State& state) { RunSearches(state, TheMixedWorld(), 3, true); }
BENCHMARK(BM_MixedIndexSearchOneWord)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixedIndexSearchTwoWords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixedIndexSearchThreeWords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixedIndexSearchTwoPopularWords)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MixedIndexSearchThreePopularWords)->Unit(benchmark::kMicrosecond);

// Not a timing: reports what the index of a million shares holds.
void MemoryPerShare(benchmark::State& state, World& w) {
  // The loop is there only because the library expects one; the counters below carry the result.
  for (auto _ : state) benchmark::DoNotOptimize(w.index.SharesInUse());
  state.counters["shares"] = static_cast<double>(w.index.SharesInUse());
  state.counters["keyword_records"] = static_cast<double>(w.index.KeywordsInUse());
  state.counters["blocks"] = static_cast<double>(w.index.BlocksInUse());
  state.counters["avg_path_bytes"] = w.average_path;
  // Worked out now from the live index, so it relies on earlier benchmarks having removed their
  // files, while the heap figure was fixed when the world was built.
  state.counters["index_bytes_per_share"] = w.IndexBytesPerShare();
  state.counters["heap_bytes_per_share"] = w.heap_bytes_per_share;
  state.counters["non_ascii_shares"] = w.non_ascii_shares;
}
void BM_IndexMemoryPerShare(benchmark::State& state) { MemoryPerShare(state, TheWorld()); }
void BM_MixedIndexMemoryPerShare(benchmark::State& state) { MemoryPerShare(state, TheMixedWorld()); }
// One iteration is enough, as the counters do not depend on how often the loop runs.
BENCHMARK(BM_IndexMemoryPerShare)->Iterations(1);
BENCHMARK(BM_MixedIndexMemoryPerShare)->Iterations(1);

}  // namespace
}  // namespace velkor
