// Motion vector differences, their range and their prediction (ISO/IEC 14496-2 7.6.3).
#include <cstdlib>

#include "common/arithmetic.h"
#include "mpeg4/context.h"
#include "mpeg4/tables.h"

namespace zorik::mpeg4 {
namespace {

// Zero has no sign and no residual. With fcode 1 the code is the magnitude; otherwise each code
// covers 1 << (fcode - 1) magnitudes and the residual picks one: code 3 and residual 1 at fcode 2
// give (2 << 1) + 1 + 1 = 6.
int ReadDifference(BitReader& bits, int fcode) {
  const int code = std::max(0, ReadCode(bits, kMotionVlc));  // a code outside the table reads as 0
  if (code == 0) return 0;
  const bool negative = bits.ReadFlag();
  int magnitude = code;
  if (fcode > 1) {
    const int residual = bits.Read(fcode - 1);
    magnitude = ((code - 1) << (fcode - 1)) + residual + 1;
  }
  return negative ? -magnitude : magnitude;
}

// The average of a field macroblock's two vectors, rounded as its standard rounds it.
int16_t FieldAverage(int16_t top, int16_t bottom) {
  // A half goes to the odd neighbour: 3 gives 1, 5 gives 3 and -3 gives -1.
  const auto sum = static_cast<int16_t>(top + bottom);
  return static_cast<int16_t>((sum >> 1) | (sum & 1));
}

}  // namespace

MotionVector Mpeg4Dec_ReadMotionDelta(BitReader& bits, int fcode) {
  // Both differences from one window: each is at most a 13-bit code, its sign and six bits of
  // residual. A code outside the table takes the reads one by one.
  const uint64_t window = bits.Window();
  int used = 0;
  int difference[2];
  for (int& d : difference) {
    const VlcEntry entry = kMotionVlc.Lookup(window << used);
    // Nothing has been skipped yet, even on the second pass, so the slow path starts again at the
    // horizontal difference.
    if (entry.value == VlcEntry::kInvalid) [[unlikely]] {
      const int x = ReadDifference(bits, fcode);
      const int y = ReadDifference(bits, fcode);
      return {static_cast<int16_t>(x), static_cast<int16_t>(y)};
    }
    used += entry.length;
    d = 0;
    if (entry.value == 0) continue;
    const bool negative = window << used >> 63;
    ++used;
    int magnitude = entry.value;
    // The test also protects the shift: at fcode 1 it would be by 64, which is undefined.
    if (fcode > 1) {
      const int residual = static_cast<int>(window << used >> (64 - (fcode - 1)));
      magnitude = ((entry.value - 1) << (fcode - 1)) + residual + 1;
      used += fcode - 1;
    }
    d = negative ? -magnitude : magnitude;
  }
  bits.Skip(used);
  return {static_cast<int16_t>(difference[0]), static_cast<int16_t>(difference[1])};
}

// Wraps into [-high, high - 1], which is -32 to 31 at fcode 1, so 20 + 15 = 35 becomes -29. One
// correction is enough for a predictor in range, because a coded difference is at most `high` in
// magnitude.
int16_t WrapVector(int value, int fcode) {
  const int high = 32 << (fcode - 1);
  if (value < -high) value += 2 * high;
  if (value > high - 1) value -= 2 * high;
  return static_cast<int16_t>(value);
}

namespace {

// ReadVectors keeps the top field's vector in blocks 0 and 1 and the bottom field's in 2 and 3, so
// a field macroblock offers the same average whichever block is asked for.
MotionVector CandidateVector(const Mpeg4DecContext& ctx, int mb, int block) {
  const MbVectors& vectors = ctx.mvCurrent[mb];
  if (!(ctx.fieldPrediction[mb] & kFieldPredicted)) return vectors.block[block];
  const MotionVector top = vectors.block[0], bottom = vectors.block[2];
  return {FieldAverage(top.x, bottom.x), FieldAverage(top.y, bottom.y)};
}

}  // namespace

MotionVector Mpeg4Dec_PredictMotionVector(const Mpeg4DecContext& ctx, int mbX, int mbY, int block,
                                          const Packet& packet) {
  const int width = ctx.size.mbWidth, index = mbY * width + mbX;
  struct Candidate {
    int mb;  // -1: unavailable
    int block;
  };
  // Neighbours before the packet's first macroblock do not count. With a width of 11 and a start
  // of 20, macroblock 30 has no candidate above (19) but has one above right (20).
  const int left = mbX > 0 && index - 1 >= packet.start ? index - 1 : -1;
  const int above = index - width >= packet.start ? index - width : -1;
  const int aboveRight =
      mbX + 1 < width && index - width + 1 >= packet.start ? index - width + 1 : -1;
  Candidate candidates[3];
  switch (block) {
    case 0:
      candidates[0] = {left, 1}, candidates[1] = {above, 2}, candidates[2] = {aboveRight, 2};
      break;
    // Blocks 1 to 3 read earlier blocks of the same macroblock, so each vector must be stored in
    // mvCurrent before the next is predicted.
    case 1:
      candidates[0] = {index, 0}, candidates[1] = {above, 3}, candidates[2] = {aboveRight, 2};
      break;
    case 2:
      candidates[0] = {left, 3}, candidates[1] = {index, 0}, candidates[2] = {index, 1};
      break;
    default:
      candidates[0] = {index, 2}, candidates[1] = {index, 0}, candidates[2] = {index, 1};
      break;
  }
  MotionVector vectors[3] = {};
  int available = 0;
  MotionVector only = {};
  for (int i = 0; i < 3; ++i) {
    if (candidates[i].mb < 0) continue;
    // The macroblock's own blocks are never field predicted.
    vectors[i] = candidates[i].mb == index
                     ? ctx.mvCurrent[index].block[candidates[i].block]
                     : CandidateVector(ctx, candidates[i].mb, candidates[i].block);
    only = vectors[i];
    ++available;
  }
  // One candidate is used as it is and none gives zero. With two, the missing one enters the
  // median as zero: 6, 10 and 0 give 6.
  if (available < 2) return only;
  return {static_cast<int16_t>(Median(vectors[0].x, vectors[1].x, vectors[2].x)),
          static_cast<int16_t>(Median(vectors[0].y, vectors[1].y, vectors[2].y))};
}

}  // namespace zorik::mpeg4
