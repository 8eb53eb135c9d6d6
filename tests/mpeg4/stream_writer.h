// Hand-made MPEG-4 streams: headers, and macroblocks of flat pictures.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>

#include "support/bit_writer.h"

namespace zorik::test {

enum class Vop { kI, kP, kB };

struct VolFields {
  int width = 48, height = 16;
  int verid = 1;  // 1: no layer identifier
  bool interlaced = false;
  bool quarterSample = false;
  bool dataPartitioned = false;
  bool notEightBit = false;
  int quantPrecision = 5;
  int bitsPerPixel = 8;
  int timeResolution = 30;
};

struct VopFields {
  Vop type = Vop::kI;
  int quant = 4;
  int fcodeForward = 1, fcodeBackward = 1;
  int timeIncrement = 0;
};

inline constexpr int kTimeIncrementBits = 5;  // of a resolution of 30

class Mpeg4Writer {
 public:
  explicit Mpeg4Writer(const VolFields& vol) : vol_(vol) {}

  Bytes Vol() const {
    BitWriter w;
    w.Put(0x120, 32).Flag(false).Put(1, 8);
    if (vol_.verid != 1) {
      w.Flag(true).Put(vol_.verid, 4).Put(1, 3);
    } else {
      w.Flag(false);
    }
    w.Put(1, 4).Flag(false).Put(0, 2);  // square samples, no control parameters, rectangular
    w.Flag(true).Put(vol_.timeResolution, 16).Flag(true).Flag(false);
    w.Flag(true).Put(vol_.width, 13).Flag(true).Put(vol_.height, 13).Flag(true);
    w.Flag(vol_.interlaced).Flag(true).Put(0, vol_.verid == 1 ? 1 : 2);
    w.Flag(vol_.notEightBit);
    if (vol_.notEightBit) w.Put(vol_.quantPrecision, 4).Put(vol_.bitsPerPixel, 4);
    w.Flag(false);  // H.263 quantisation
    if (vol_.verid != 1) w.Flag(vol_.quarterSample);
    w.Flag(true).Flag(false).Flag(vol_.dataPartitioned);
    if (vol_.dataPartitioned) w.Flag(false);
    if (vol_.verid != 1) w.Flag(false).Flag(false);
    w.Flag(false);
    return Stuffed(w);
  }

  // A VOP header; the caller adds macroblocks and ends it with End().
  BitWriter& Vop(const VopFields& vop) {
    vop_ = vop;
    w_ = BitWriter();
    w_.Put(0x1B6, 32).Put(static_cast<int>(vop.type), 2).Flag(false).Flag(true);
    w_.Put(vop.timeIncrement, kTimeIncrementBits).Flag(true).Flag(true);
    if (vop.type == Vop::kP) w_.Flag(false);
    w_.Put(0, 3);  // intra DC by its own code
    if (vol_.interlaced) w_.Flag(true).Flag(false);
    w_.Put(vop.quant, 5);
    if (vop.type != Vop::kI) w_.Put(vop.fcodeForward, 3);
    if (vop.type == Vop::kB) w_.Put(vop.fcodeBackward, 3);
    dcLuma_ = dcCb_ = dcCr_ = 128;
    return w_;
  }

  // An intra macroblock of flat samples, in an I- or a P-VOP. Blocks of a flat picture predict
  // each other's DC, so only the value changes are coded.
  void FlatIntra(int luma, int cb, int cr) {
    if (vop_.type == Vop::kP) {
      w_.Flag(false).Code("0001 1");
    } else {
      w_.Code("1");
    }
    w_.Flag(false).Code("0011");  // no AC prediction, cbpy 0
    if (vol_.interlaced) w_.Flag(false);
    for (int b = 0; b < 4; ++b) DcDifferential(b == 0 ? luma - dcLuma_ : 0, true);
    DcDifferential(cb - dcCb_, false);
    DcDifferential(cr - dcCr_, false);
    dcLuma_ = luma, dcCb_ = cb, dcCr_ = cr;
  }

  void NotCoded() { w_.Flag(true); }

  // An inter macroblock of one vector and no residual, its differences small multiples of
  // the f_code's unit.
  void Inter(int dx, int dy) {
    w_.Flag(false).Code("1").Code("11");  // coded, inter with cbpc 0, cbpy 0
    if (vol_.interlaced) w_.Flag(false);
    MotionDifference(dx);
    MotionDifference(dy);
  }
  void DirectNoDelta() { w_.Flag(true); }

  // Stuffing to the byte, and a resync marker of `zeros` zeros.
  void PacketHeader(int zeros, int macroblock, int macroblockBits) {
    w_.Flag(false);
    while (w_.Position() % 8) w_.Flag(true);
    w_.Put(0, zeros).Flag(true).Put(macroblock, macroblockBits).Put(vop_.quant, 5).Flag(false);
  }

  Bytes End() { return Stuffed(w_); }

 private:
  // Tables B-13 and B-14 by size.
  void DcDifferential(int value, bool luma) {
    static constexpr const char* kLuma[] = {"011",      "11",        "10",         "010",
                                            "001",      "0001",      "0000 1",     "0000 01",
                                            "0000 001", "0000 0001", "0000 0000 1"};
    static constexpr const char* kChroma[] = {"11",        "10",          "01",          "001",
                                              "0001",      "0000 1",      "0000 01",     "0000 001",
                                              "0000 0001", "0000 0000 1", "0000 0000 01"};
    const int size = std::bit_width(static_cast<unsigned>(std::abs(value)));
    w_.Code(luma ? kLuma[size] : kChroma[size]);
    if (size > 0) w_.Put(value > 0 ? value : value + (1 << size) - 1, size);
    if (size > 8) w_.Flag(true);
  }

  // Table B-12 for motion codes up to 4.
  void MotionDifference(int value) {
    static constexpr const char* kCodes[] = {"1", "01", "001", "0001", "0000 11"};
    if (value == 0) {
      w_.Code("1");
      return;
    }
    const int bits = vop_.fcodeForward - 1, magnitude = std::abs(value) - 1;
    w_.Code(kCodes[(magnitude >> bits) + 1]).Flag(value < 0);
    w_.Put(magnitude & ((1 << bits) - 1), bits);
  }

  static Bytes Stuffed(BitWriter& w) {
    w.Flag(false);
    while (w.Position() % 8) w.Flag(true);
    return w.Data();
  }

  VolFields vol_;
  VopFields vop_;
  BitWriter w_;
  int dcLuma_ = 128, dcCb_ = 128, dcCr_ = 128;
};

}  // namespace zorik::test
