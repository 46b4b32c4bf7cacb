#include "share/handle_table.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "share/pool.h"

namespace velkor {
namespace {

// Random inserts and erases against a plain model; few distinct hashes force long
// clusters, wrap-around and the backward shift of erase.
TEST(HandleTableTest, AgreesWithAModelUnderChurn) {
  for (uint32_t hash_range : {4u, 64u, 100000u}) {
    std::mt19937 rng(hash_range);
    HandleTable table;
    std::map<uint32_t, uint32_t> model;  // value -> hash
    uint32_t next_value = 1;
    for (int step = 0; step < 20000; ++step) {
      if (model.empty() || rng() % 3 != 0) {
        uint32_t h = (rng() % hash_range) * 0x9E3779B1u;
        table.Insert(h, next_value);
        model[next_value++] = h;
      } else {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        ASSERT_TRUE(table.Erase(it->second, it->first));
        model.erase(it);
      }
      if (step % 997 == 0) {
        for (const auto& [value, hash] : model)
          ASSERT_EQ(table.Find(hash, [v = value](uint32_t x) { return x == v; }), value);
      }
    }
    EXPECT_EQ(table.Size(), model.size());
    for (const auto& [value, hash] : model) {
      std::set<uint32_t> seen;
      table.ForEach(hash, [&](uint32_t v) {
        seen.insert(v);
        return true;
      });
      EXPECT_TRUE(seen.count(value));
    }
    EXPECT_FALSE(table.Erase(12345, next_value + 1));
  }
}

TEST(HandlePoolTest, ReusesReleasedRecordsAndNeverHandsOutZero) {
  HandlePool<uint64_t> pool;
  std::vector<PoolHandle> handles;
  for (int i = 0; i < 5000; ++i) {
    PoolHandle h = pool.Allocate();
    ASSERT_NE(h, kNullHandle);
    pool[h] = static_cast<uint64_t>(i);
    handles.push_back(h);
  }
  uint64_t* first = &pool[handles[0]];
  pool.Release(handles[10]);
  EXPECT_EQ(pool.InUse(), 4999u);
  PoolHandle again = pool.Allocate();
  EXPECT_EQ(again, handles[10]);
  EXPECT_EQ(pool[again], 0u);  // value-initialised
  EXPECT_EQ(first, &pool[handles[0]]);  // records never move
  EXPECT_EQ(pool[handles[4999]], 4999u);
}

// Runs of every length side by side: each keeps its own values while the others come and
// go across chunk boundaries, a released run is reused at its own length only, zeroed.
TEST(RunPoolTest, RunsOfEachLengthKeepTheirValuesAndAreReusedAtTheirLength) {
  using Pool = RunPool<uint32_t, 12>;
  Pool pool;
  std::vector<std::pair<PoolHandle, int>> runs;
  for (int i = 0; i < 3000; ++i) {
    const int length = 1 + i % 12;
    PoolHandle h = pool.Allocate(length);
    ASSERT_NE(h, kNullHandle);
    ASSERT_EQ(Pool::LengthOf(h), length);
    for (int j = 0; j < length; ++j) pool.Get(h)[j] = static_cast<uint32_t>(i * 100 + j);
    runs.emplace_back(h, length);
  }
  const uint32_t* kept = pool.Get(runs[7].first);
  pool.Release(runs[30].first);  // a run of length 7
  pool.Release(kNullHandle);     // nothing
  EXPECT_EQ(pool.InUse(), 2999u);
  PoolHandle other = pool.Allocate(6);
  EXPECT_NE(other, runs[30].first);
  PoolHandle again = pool.Allocate(7);
  EXPECT_EQ(again, runs[30].first);
  for (int j = 0; j < 7; ++j) EXPECT_EQ(pool.Get(again)[j], 0u);
  EXPECT_EQ(kept, pool.Get(runs[7].first));  // runs never move
  for (size_t i = 0; i < runs.size(); ++i) {
    if (i == 30) continue;
    for (int j = 0; j < runs[i].second; ++j) ASSERT_EQ(pool.Get(runs[i].first)[j], i * 100 + j) << i;
  }
  EXPECT_EQ(pool.Get(kNullHandle), nullptr);
}

}  // namespace
}  // namespace velkor
