// The decoded-picture buffer: marking while other frame threads finish their pictures, and the
// reference lists that a slice header can ask for.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "hevc/stages.h"

namespace zorik::hevc {
namespace {

// Sixteen buffers with order counts 0 to 15 and a current picture of order count 16.
struct Buffers {
  static constexpr int kCount = 16;
  std::unique_ptr<HevcInstance> in = std::make_unique<HevcInstance>();
  SequenceState seq{};
  HevcPicture pictures[kCount + 1]{};
  HevcPicture* dpb[kCount + 1]{};
  std::vector<HevcSliceRefs> sliceRefs = std::vector<HevcSliceRefs>(kMaxSlicesPerPicture + 1);
  HevcSliceRefs* ctbSliceRefs[1]{};
  HevcStRps rps{};

  Buffers() {
    in->seq = &seq;
    in->dpb = dpb;
    in->dpbSize = kCount + 1;
    in->sps.log2MaxPocLsb = 8;
    in->sps.sizeInCtbs = 1;
    for (int i = 0; i <= kCount; ++i) {
      dpb[i] = &pictures[i];
      pictures[i].poc = i;
      pictures[i].sliceRefs = sliceRefs.data();
      pictures[i].ctbSliceRefs = ctbSliceRefs;
    }
    HevcPicture& current = pictures[kCount];
    current.flags.store(kShortTermRef | kBeingDecoded);
    in->currentPicture = &current;
    in->picOrderCnt = kCount;
    in->sliceHeader.stRps = &rps;
  }
  // A short-term set of the pictures `distances` before the current one.
  void Before(std::initializer_list<int> distances, bool used) {
    rps.numNegativePics = rps.numDeltaPocs = 0;
    for (const int d : distances) {
      rps.deltaPoc[rps.numDeltaPocs] = -d;
      rps.usedByCurrPic[rps.numDeltaPocs++] = used;
    }
    rps.numNegativePics = rps.numDeltaPocs;
  }
  void MarkAll(uint32_t flags) {
    for (int i = 0; i < kCount; ++i) pictures[i].flags.store(flags);
  }
};

// Every buffer is a reference still being decoded by another frame thread, which finishes it
// while this picture's set releases half of them: whatever the order, a finished picture that
// the set drops is free, and one it keeps is only a reference.
TEST(HevcReferences, MarkingKeepsWhatOtherThreadsClear) {
  Buffers b;
  b.Before({16, 15, 14, 13, 12, 11, 10, 9}, false);  // keeps pictures 0 to 7
  HevcInstance finisher{};
  std::atomic<int> ready{0};
  // The two meet at one picture a round, so the race needs many rounds; a loaded machine, where
  // the spinning threads run in turn, gets fewer.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (int round = 0; round < 4000 && std::chrono::steady_clock::now() < end; ++round) {
    b.MarkAll(kShortTermRef | kBeingDecoded);
    ready.store(0);
    std::thread other([&] {
      ready.fetch_add(1);
      while (ready.load() < 2) {
      }
      for (int i = Buffers::kCount - 1; i >= 0; --i) {
        finisher.currentPicture = &b.pictures[i];
        HevcDec_DpbRelease(finisher);
      }
    });
    ready.fetch_add(1);
    while (ready.load() < 2) {
    }
    ASSERT_EQ(HevcDec_ApplyRps(*b.in), kOk);
    other.join();
    for (int i = 0; i < Buffers::kCount; ++i) {
      ASSERT_EQ(b.pictures[i].flags.load(), i < 8 ? uint32_t{kShortTermRef} : 0u)
          << "picture " << i << ", round " << round;
    }
  }
}

struct ListCase {
  const char* reason;
  std::initializer_list<int> before;   // used short-term pictures, by distance
  int longTerm;                        // used long-term entries, all naming picture 0
  int active;                          // num_ref_idx_l0_active
  std::initializer_list<int> entries;  // list_entry_l0; none: no modification
  int sliceIndex;
  int expected;
  std::initializer_list<int> list;  // order counts of RefPicList0
};

const ListCase kLists[] = {
    {"the cycle repeats", {1, 2}, 0, 4, {}, 0, kOk, {15, 14, 15, 14}},
    {"the last entry of the temporary list", {1, 2}, 0, 2, {1, 0}, 0, kOk, {14, 15}},
    {"an entry equal to the temporary count", {1, 2}, 0, 1, {2}, 0, kSyntaxError, {}},
    {"sixteen long-term entries list their picture once", {1}, 16, 2, {1, 0}, 0, kOk, {0, 15}},
    {"an entry past a picture listed once", {1}, 16, 1, {16}, 0, kSyntaxError, {}},
    {"the last independent segment", {1}, 0, 1, {}, kMaxSlicesPerPicture - 1, kOk, {15}},
    {"one independent segment too many", {1}, 0, 1, {}, kMaxSlicesPerPicture, kSyntaxError, {}},
};

TEST(HevcReferences, ListsTakeOnlyWhatTheSetHolds) {
  for (const ListCase& c : kLists) {
    Buffers b;
    b.MarkAll(kShortTermRef);
    b.Before(c.before, true);
    HevcSliceHeader& sh = b.in->sliceHeader;
    sh.numLongTerm = c.longTerm;
    for (int i = 0; i < c.longTerm; ++i) {
      sh.ltPoc[i] = 0;
      sh.ltUsedByCurrPic[i] = 1;
    }
    sh.sliceType = 1;
    sh.numRefIdxActive[0] = c.active;
    sh.refPicListModification[0] = c.entries.size() > 0;
    int i = 0;
    for (const int entry : c.entries) sh.listEntry[0][i++] = entry;
    ASSERT_EQ(HevcDec_ApplyRps(*b.in), kOk) << c.reason;
    b.in->sliceIndex = c.sliceIndex;
    ASSERT_EQ(HevcDec_BuildRefLists(*b.in), c.expected) << c.reason;
    if (c.expected != kOk) continue;
    const HevcRefList& list = b.in->currentSliceRefs->list[0];
    ASSERT_EQ(list.count, static_cast<int>(c.list.size())) << c.reason;
    i = 0;
    for (const int poc : c.list) {
      EXPECT_EQ(list.poc[i], poc) << c.reason << ", entry " << i;
      EXPECT_EQ(list.pic[i], &b.pictures[poc]) << c.reason << ", entry " << i;
      ++i;
    }
  }
}

}  // namespace
}  // namespace zorik::hevc
