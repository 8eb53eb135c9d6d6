// Frame stores, the reference state that one access unit hands to the next, and list entries.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zorik::h264 {

inline constexpr int kMaxStores = 24;  // 16 references and one picture a thread
inline constexpr int kLumaBorder = 32;
inline constexpr int kLumaBorderRows = 40;
inline constexpr int kChromaBorderRows = 20;

enum Structure : uint8_t { kTopField = 1, kBottomField = 2, kFrame = 3 };

// What a decoded picture keeps of every macroblock for later pictures: the motion of its 4x4
// blocks (raster order) and, per 8x8 quadrant, the reference index and the identity of the
// picture it refers to (H.264 8.4.1.2.1). List 1 holds index -1 where a block uses list 0 only.
struct MbMotion {
  int16_t mv[2][16][2];
  int8_t refIdx[2][4];
  uint16_t refId[2][4];
  uint8_t intra;
};

// Hints every cache line of `record` into the caches, so that a record that the next macroblock
// reads or writes comes while this one is decoded.
template <typename Record>
inline void PrefetchRecord(const Record* record) {
  constexpr size_t kCacheLine = 64;
  const auto* bytes = reinterpret_cast<const char*>(record);
  for (size_t offset = 0; offset < sizeof(Record); offset += kCacheLine)
    __builtin_prefetch(bytes + offset);
  __builtin_prefetch(bytes + sizeof(Record) - 1);
}

// One picture's memory, shared by every thread: planes with replicated borders and the motion.
struct H264FrameStore {
  uint8_t* luma = nullptr;    // the buffer; the picture starts kLumaBorderRows rows, 32 bytes in
  uint8_t* chroma = nullptr;  // interleaved Cb/Cr, kChromaBorderRows rows, 32 bytes in
  MbMotion* motion = nullptr;
  std::atomic<uint32_t> inUse{0};
  // Final luma lines, borders included, of the frame or top field and of the bottom field; their
  // chroma lines are ChromaLines() of them.
  std::atomic<uint32_t> lines[2]{};
};

// Filtering a macroblock row changes up to three luma lines and one chroma line of the row above
// it (H.264 8.7.2.3). So once rows [0, filteredRows) of a picture are filtered, every luma line
// above the last three is final, and so is the motion of those rows.
constexpr uint32_t FinalLines(uint32_t filteredRows) {
  return filteredRows == 0 ? 0 : 16 * filteredRows - 3;
}

// The chroma lines that are final along with `lumaLines` final luma lines.
constexpr uint32_t ChromaLines(uint32_t lumaLines) { return (lumaLines + 1) / 2; }

// DiffPicOrderCnt(a, b) clipped to -128..127, as direct prediction and implicit weights use it.
constexpr int PocDistance(int32_t a, int32_t b) {
  const int64_t difference = int64_t{a} - b;
  return static_cast<int>(difference < -128 ? -128 : difference > 127 ? 127 : difference);
}

// The identity of a frame or field of a store, as the loop filter and direct prediction compare it.
constexpr uint16_t PictureId(int store, int structure) {
  return static_cast<uint16_t>(store << 2 | structure);
}
inline constexpr uint16_t kNoPicture = 0xFFFF;

// The marking of one store as this thread's copy of the stream state sees it.
struct StoreState {
  int32_t frameNum = -1;
  int32_t frameNumWrap = 0;
  int32_t longTermFrameIdx = -1;
  int32_t poc[2] = {};    // TopFieldOrderCnt, BottomFieldOrderCnt
  uint8_t shortTerm = 0;  // structure bits of the fields used for short-term reference
  uint8_t longTerm = 0;   // the same for long-term reference
  uint8_t decoded = 0;    // structure bits of the fields decoded into the store
  bool gap = false;       // a frame the frame_num gap process made
  bool held = false;      // taken for a picture that is not released yet

  uint8_t Reference() const { return shortTerm | longTerm; }
  int32_t FramePoc() const {
    if (decoded == kTopField) return poc[0];
    if (decoded == kBottomField) return poc[1];
    return poc[0] < poc[1] ? poc[0] : poc[1];
  }
};

// Picture order count state of 8.2.1 between pictures, already re-based after an operation 5.
struct PocState {
  int32_t prevPocMsb = 0;
  int32_t prevPocLsb = 0;
  int32_t prevFrameNumOffset = 0;
  int32_t prevFrameNum = 0;
};

// One entry of a reference picture list.
struct H264RefListEntry {
  int16_t store = -1;  // -1: no picture
  uint8_t structure = kFrame;
  bool longTerm = false;
  int32_t poc = 0;
  int32_t picNum = 0;  // PicNum or LongTermPicNum
  bool gap = false;    // a frame of the frame_num gap process, whose samples are not real

  bool Real() const { return store >= 0 && !gap; }
  uint16_t Id() const { return store < 0 ? kNoPicture : PictureId(store, structure); }
};

}  // namespace zorik::h264
