// Boundary strengths, H.264 8.7.2.1. There are no MBAFF pictures, so mixedModeEdgeFlag is 0.
#include "h264/boundary_strength.h"

#include <cstdlib>
#include <cstring>

namespace zorik::h264 {

namespace {

constexpr uint32_t kEdgeOf3 = 0x03030303;
constexpr uint32_t kEdgeOf1 = 0x01010101;

void SetEdge(H264BsRecord& record, int edge, uint32_t word) {
  std::memcpy(record.bs + 4 * edge, &word, sizeof(word));
}

int Quadrant(int block) { return (block >> 3) << 1 | (block & 3) >> 1; }

// The identities of the pictures that a block refers to through lists 0 and 1, one in each half;
// kNoPicture where a list is unused.
uint32_t Identities(const MbMotion& m, int block) {
  const int q = Quadrant(block);
  return uint32_t{m.refId[0][q]} | uint32_t{m.refId[1][q]} << 16;
}

struct Vector {
  int x, y;
};

// Vectors of unused lists count as zero.
Vector VectorOf(const MbMotion& m, int list, int block, uint32_t identities) {
  if ((identities >> (16 * list) & 0xFFFF) == kNoPicture) return {0, 0};
  return {m.mv[list][block][0], m.mv[list][block][1]};
}

// Below 4 quarter samples apart in both components; `limitY` is 2 in fields, whose vertical
// vectors count field rows.
bool Near(Vector a, Vector b, int limitY) {
  return std::abs(a.x - b.x) < 4 && std::abs(a.y - b.y) < limitY;
}

// 1 unless the blocks refer to the same pictures with vectors near each other, pairing the lists
// straight or crossed, whichever matches the pictures; for blocks that use one picture twice,
// either pairing. This is also the rule across P and B slices: an unused list has no picture and
// the zero vector.
uint8_t MotionBs(const MbMotion& p, int blockP, const MbMotion& q, int blockQ, int limitY) {
  const uint32_t a = Identities(q, blockQ), b = Identities(p, blockP);
  const bool straight = a == b, crossed = a == (b >> 16 | b << 16);
  if (!straight && !crossed) return 1;
  const Vector q0 = VectorOf(q, 0, blockQ, a), q1 = VectorOf(q, 1, blockQ, a);
  const Vector p0 = VectorOf(p, 0, blockP, b), p1 = VectorOf(p, 1, blockP, b);
  if (straight && Near(q0, p0, limitY) && Near(q1, p1, limitY)) return 0;
  if (crossed && Near(q0, p1, limitY) && Near(q1, p0, limitY)) return 0;
  return 1;
}

// One picture per list and one vector per used list for the whole macroblock, as for P_Skip and
// every 16x16 partition.
bool Uniform(const MbMotion& m) {
  uint64_t ids[2];
  std::memcpy(ids, m.refId, sizeof(ids));
  for (int list = 0; list < 2; ++list) {
    if (ids[list] != (ids[list] & 0xFFFF) * 0x0001000100010001u) return false;
  }
  uint32_t words[2][16];
  std::memcpy(words, m.mv, sizeof(words));
  uint32_t differences = 0;
  for (int list = 0; list < 2; ++list) {
    if (m.refId[list][0] == kNoPicture) continue;
    for (int block = 1; block < 16; ++block) differences |= words[list][block] ^ words[list][0];
  }
  return differences == 0;
}

// The motion strengths of the left macroblock edge (vertical) or the top one.
template <bool kVertical>
void EdgeMotionBs(const MbMotion& p, const MbMotion& q, bool bothUniform, int limitY, uint8_t* bs) {
  const auto blockP = [](int k) { return kVertical ? 4 * k + 3 : 12 + k; };
  const auto blockQ = [](int k) { return kVertical ? 4 * k : k; };
  if (bothUniform) {
    if (MotionBs(p, blockP(0), q, blockQ(0), limitY) != 0) std::memcpy(bs, &kEdgeOf1, 4);
    return;
  }
  for (int k = 0; k < 4; ++k) bs[k] = MotionBs(p, blockP(k), q, blockQ(k), limitY);
}

// Bit k of the index in byte k.
constexpr uint32_t NibbleBytes(unsigned bits) {
  uint32_t bytes = 0;
  for (int k = 0; k < 4; ++k) bytes |= uint32_t{(bits >> k) & 1} << (8 * k);
  return bytes;
}
constexpr uint32_t kNibbleBytes[16] = {
    NibbleBytes(0),  NibbleBytes(1),  NibbleBytes(2),  NibbleBytes(3),
    NibbleBytes(4),  NibbleBytes(5),  NibbleBytes(6),  NibbleBytes(7),
    NibbleBytes(8),  NibbleBytes(9),  NibbleBytes(10), NibbleBytes(11),
    NibbleBytes(12), NibbleBytes(13), NibbleBytes(14), NibbleBytes(15)};

constexpr uint16_t kLeftColumn = 0x1111, kRightColumn = 0x8888;
constexpr uint16_t kTopRow = 0x000F, kBottomRow = 0xF000;

// Strength 2 where either block of a segment has coefficients. An 8x8 transform block's flags
// cover all four of its 4x4 blocks.
void CoefficientBs(const H264DspTable& dsp, const MbRecord& mb, const MbRecord* left,
                   const MbRecord* top, H264BsRecord& bs) {
  const uint16_t own = mb.nonZero;
  const uint16_t leftFlags = left ? left->nonZero : 0, topFlags = top ? top->nonZero : 0;
  const bool leftEdge = left && ((own & kLeftColumn) | (leftFlags & kRightColumn)) != 0;
  const bool topEdge = top && ((own & kTopRow) | (topFlags & kBottomRow)) != 0;
  if (own == 0 && !leftEdge && !topEdge) return;
  alignas(8) uint8_t grid[5 * kNnzGridStride] = {};
  uint8_t* origin = grid + kNnzGridStride + 4;
  std::memcpy(origin - kNnzGridStride, &kNibbleBytes[topFlags >> 12], 4);
  for (int row = 0; row < 4; ++row) {
    uint8_t* cells = origin + row * kNnzGridStride;
    std::memcpy(cells, &kNibbleBytes[(own >> (4 * row)) & 15], 4);
    cells[-1] = static_cast<uint8_t>((leftFlags >> (4 * row + 3)) & 1);
  }
  if (leftEdge) dsp.coefBsLeftEdge(bs.bs + kBsLeftEdge, origin);
  if (topEdge) dsp.coefBsTopEdge(bs.bs + kBsTopEdge, origin);
  if (own != 0) dsp.coefBsInnerEdges(bs.bs + 4, origin);
}

}  // namespace

void H264Dec_IntraBs(const MbRecord& mb, const BsNeighbours& n, bool field, H264BsRecord& bs) {
  // With the 8x8 transform only the edges between 8x8 blocks are filtered.
  const uint32_t odd = mb.transform8x8 ? 0 : kEdgeOf3;
  const uint32_t top = field ? kEdgeOf3 : kBsStrongEdge;
  const uint32_t words[8] = {
      n.left ? kBsStrongEdge : 0, odd, kEdgeOf3, odd, n.top ? top : 0, odd, kEdgeOf3, odd};
  std::memcpy(bs.bs, words, sizeof(words));
}

void H264Dec_ComputeMbBs(const H264DspTable& dsp, const MbRecord& mb, const MbMotion& motion,
                         const BsNeighbours& n, bool field, H264BsRecord& bs) {
  if (IsIntraKind(mb.kind)) return H264Dec_IntraBs(mb, n, field, bs);
  std::memset(bs.bs, 0, sizeof(bs.bs));
  const int limitY = field ? 2 : 4;
  const bool uniform = Uniform(motion);
  const MbRecord* interLeft = nullptr;
  const MbRecord* interTop = nullptr;
  if (n.left && IsIntraKind(n.left->kind)) {
    SetEdge(bs, 0, kBsStrongEdge);
  } else if (n.left) {
    interLeft = n.left;
    EdgeMotionBs<true>(*n.leftMotion, motion, uniform && Uniform(*n.leftMotion), limitY,
                       bs.bs + kBsLeftEdge);
  }
  if (n.top && IsIntraKind(n.top->kind)) {
    // In a field the rows across the top edge are two frame rows apart.
    SetEdge(bs, 4, field ? kEdgeOf3 : kBsStrongEdge);
  } else if (n.top) {
    interTop = n.top;
    EdgeMotionBs<false>(*n.topMotion, motion, uniform && Uniform(*n.topMotion), limitY,
                        bs.bs + kBsTopEdge);
  }
  if (!uniform) {
    for (int e = 1; e < 4; ++e) {
      if (mb.transform8x8 && (e & 1)) continue;
      for (int k = 0; k < 4; ++k) {
        bs.bs[4 * e + k] = MotionBs(motion, 4 * k + e - 1, motion, 4 * k + e, limitY);
        bs.bs[kBsTopEdge + 4 * e + k] =
            MotionBs(motion, 4 * (e - 1) + k, motion, 4 * e + k, limitY);
      }
    }
  }
  CoefficientBs(dsp, mb, interLeft, interTop, bs);
  if (mb.transform8x8) {
    for (const int edge : {1, 3, 5, 7}) SetEdge(bs, edge, 0);
  }
}

}  // namespace zorik::h264
