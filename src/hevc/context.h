// The records of one HEVC decoder: pictures, reference lists, the slice header and the instance
// that decodes one access unit at a time.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/arithmetic.h"
#include "common/bit_reader.h"
#include "common/codec.h"
#include "common/cpu.h"
#include "hevc/dsp/dsp.h"
#include "hevc/parameter_sets.h"
#include "platform/thread.h"

namespace zorik::hevc {

// Read once when a decoder is created, for all its instances.
inline constexpr auto HevcDec_CpuFeatures = GetCpuFeatures;

inline constexpr int kMaxRefs = 16;
inline constexpr int kMaxSlicesPerPicture = 128;

struct HevcPicture;

// The motion of one 4 x 4 luma block. predFlags 0 marks an intra block.
struct HevcPuMotion {
  int16_t mv[2][2];
  int8_t refIdx[2];
  uint8_t predFlags;  // bit 0 list 0, bit 1 list 1
};

struct HevcRefList {
  HevcPicture* pic[kMaxRefs];
  int32_t poc[kMaxRefs];
  uint8_t isLongTerm[kMaxRefs];
  int count;
};

struct HevcSliceRefs {
  HevcRefList list[2];
};

enum PictureFlag : uint32_t {
  kShortTermRef = 2,
  kLongTermRef = 4,
  kBeingDecoded = 8,
};

struct HevcPicture {
  uint8_t* planes[3];
  int strides[3];  // bytes
  // The motion that later pictures read as collocated (H.265 8.5.3.2.8): that of the top-left
  // 4 x 4 block of every 16 x 16 one, widthIn16 x heightIn16 of the create-time size.
  HevcPuMotion* motion;
  HevcSliceRefs* sliceRefs;      // kMaxSlicesPerPicture
  HevcSliceRefs** ctbSliceRefs;  // by raster address
  int32_t poc;
  uint16_t pocSequence;
  std::atomic<uint32_t> flags;
  std::atomic<int32_t> progress;  // luma rows whose samples are final
  std::atomic<int32_t> users;     // pictures in flight that predict from it
};

inline constexpr int32_t kAllRows = INT32_MAX;
// When a CTB row that is not the last is published, all but its last kUnsettledLines luma lines
// (and half as many chroma lines) are final, and its collocated motion is stored: the deblocking
// of the row below changes three lines above their edge and reads a fourth, and SAO reads one
// line across.
inline constexpr int kUnsettledLines = 4;

// What frame threads share to wait for each other's rows. A waiter names the picture and the
// rows it needs, so that a publish wakes only the threads whose rows it reaches. A row that no
// thread waits for is published without the lock: a waiter counts itself before it tests the
// progress, and the publisher stores the progress before it looks at the count, so one of the
// two sees the other.
class FrameSync {
 public:
  bool threaded = false;

  void HevcDec_ReportRows(HevcPicture& picture, int32_t rows) {
    picture.progress.store(rows);
    if (threaded && waiterCount_.load() > 0) WakeReached(picture);
  }
  void HevcDec_WaitRefRows(const HevcPicture& picture, int32_t rows) {
    if (threaded && picture.progress.load() < rows) Wait(picture, rows);
  }

  // Releases every waiter, now and later.
  void Stop();
  bool Stopping() const { return stopping_.load() != 0; }

 private:
  struct Waiter;
  void WakeReached(const HevcPicture& picture);
  void Wait(const HevcPicture& picture, int32_t rows);

  Monitor monitor_;            // guards the list of waiters
  Waiter* waiters_ = nullptr;  // on the waiting threads' stacks
  std::atomic<int32_t> waiterCount_{0};
  std::atomic<uint32_t> stopping_{0};
};

// Where one CTB row of a wavefront segment lies in its NAL unit, after emulation prevention.
struct Substream {
  uint32_t start, size;
};

// A slice segment read ahead of its data, for frame threads.
struct Segment {
  const uint8_t* data;
  size_t size;
  int header;
  int address;
  bool dependent;
  HevcSliceRefs* refs;
  const uint8_t* unit;
  int firstRow, rowCount;  // in HevcInstance::substreams; no rows for the single loop
};

struct PredWeight {
  int16_t weight[3];  // Y, Cb, Cr
  int16_t offset[3];
};

struct HevcSliceHeader {
  bool firstSliceSegmentInPic;
  bool noOutputOfPriorPics;
  int ppsId;
  bool dependentSliceSegment;
  int segmentAddress;  // raster
  int sliceAddrRs;     // the address of the independent segment
  int sliceType;       // 0 B, 1 P, 2 I
  int pocLsb;
  // Reference picture set.
  const HevcStRps* stRps;  // null for IDR pictures
  HevcStRps ownStRps;
  int numLongTerm;
  int32_t ltPoc[kMaxRefs * 2];
  uint8_t ltHasMsb[kMaxRefs * 2];
  uint8_t ltUsedByCurrPic[kMaxRefs * 2];
  bool temporalMvpEnabled;
  bool saoLuma, saoChroma;
  int numRefIdxActive[2];
  bool refPicListModification[2];
  int listEntry[2][kMaxRefs];
  bool mvdL1Zero;
  bool cabacInit;
  bool collocatedFromL0;
  int collocatedRefIdx;
  int lumaLog2WeightDenom, chromaLog2WeightDenom;
  PredWeight weights[2][kMaxRefs];
  int maxNumMergeCand;
  int sliceQpY;
  int cbQpOffset, crQpOffset;
  bool deblockingDisabled;
  int betaOffsetDiv2, tcOffsetDiv2;
  bool loopFilterAcrossSlices;
  int numEntryPoints;
  size_t dataOffset;  // bytes from the start of the unit's payload reader
};

// What the filters need to know of each CTB.
struct CtbInfo {
  int32_t sliceAddrRs;  // -1 until decoded
  int8_t betaOffsetDiv2, tcOffsetDiv2;
  uint8_t loopFilterAcrossSlices;
  uint8_t saoLuma, saoChroma;
  uint8_t deblockingDisabled;
};

// Per 4 x 4 luma block of the current picture.
struct BlockInfo {
  int8_t qpY;
  uint8_t intra;
  uint8_t codedLuma;     // the luma transform block has coefficients
  uint8_t filterBypass;  // PCM without loop filter, or transquant bypass
  uint8_t intraMode;     // the luma mode for MPM derivation; DC for others
  uint8_t ctDepth;
  uint8_t skip;
  // Edge marks of the block's left edge (bits 0 and 1) and top edge (bits 2 and 3): 0 none,
  // 1 prediction edge, 2 transform edge.
  uint8_t edges;
  int LeftEdge() const { return edges & 3; }
  int TopEdge() const { return edges >> 2; }
};
// One word a block, so that a coding unit fills its blocks with one store each.
static_assert(sizeof(BlockInfo) == 8);

struct HevcInstance;
class HevcRowPool;

inline constexpr int kMaxRecordedEpbs = 1024;

inline constexpr int32_t kNoIrap = 0x7fffffff;
inline constexpr int32_t kAfterIdr = INT32_MIN;

struct SequenceState {
  int32_t prevTid0Poc;
  int32_t irapPoc;  // kNoIrap: no random-access picture yet; kAfterIdr: began with an IDR
  uint16_t pocSequence;
  // The sequence parameter set in force, by id and contents; a change starts a new sequence.
  bool haveSps;
  int spsId;
  uint32_t spsGeneration;

  // Pictures of earlier sequences are never found as references, and the next random-access
  // picture decides afresh whether its skipped leading pictures can be decoded.
  void BeginSequence() {
    pocSequence = static_cast<uint16_t>((pocSequence + 1) & 255);
    irapPoc = kNoIrap;
  }
};

// The create-time shape, from which the memory plan follows.
struct Geometry {
  int width, height;  // create-time picture size
  int alignedWidth, alignedHeight;
  int log2CtbSize;  // smallest CTB the maps are planned for
  int highBitDepth;
  int maxDpb;
  int instances;   // frame threads, or 1
  int rowWorkers;  // per instance; 0 without row workers
  int pictures;
  int widthIn4() const { return alignedWidth >> 2; }
  int heightIn4() const { return alignedHeight >> 2; }
  int widthIn16() const { return DivideRoundingUp(alignedWidth, 16); }
  int heightIn16() const { return DivideRoundingUp(alignedHeight, 16); }
  int ctbRows() const { return DivideRoundingUp(alignedHeight, 1 << log2CtbSize); }
  int ctbs() const {
    const int ctb = 1 << log2CtbSize;
    return DivideRoundingUp(alignedWidth, ctb) * DivideRoundingUp(alignedHeight, ctb);
  }
};

struct ParameterSetStore {
  HevcVps vps[kMaxVpsIds];
  bool vpsStored[kMaxVpsIds];
  HevcSps sps[kMaxSpsIds];
  bool spsStored[kMaxSpsIds];
  uint32_t spsGeneration[kMaxSpsIds];
  HevcPps pps[kMaxPpsIds];
  bool ppsStored[kMaxPpsIds];
  uint32_t ppsGeneration[kMaxPpsIds];
  HevcSps spsScratch;
  HevcPps ppsScratch;
};

// One decoding context.
struct HevcInstance {
  Geometry geometry;
  HevcCpuFlags cpu;
  CodecOutputCallback callback;
  void* user;
  void* handle;

  // The state that passes from one access unit to the next, shared by all instances; only the
  // instance whose turn it is to read headers touches it.
  ParameterSetStore* store;
  struct SequenceState* seq;
  // The sets in force for the current picture: copies, so that a re-sent set changes nothing
  // until the next picture.
  HevcSps sps;
  HevcPps pps;
  bool haveActive;
  int activeSpsId, activePpsId;
  uint32_t activeSpsGeneration, activePpsGeneration;
  TileTables tiles;
  // ScalingFactor by sizeId and matrixId, raster order, 32 x 32 entries.
  uint8_t (*scalingFactor)[6][32 * 32];

  HevcIntraFuncs intra;
  HevcDspFuncs dsp;
  HevcRefFetchFuncs fetch;

  HevcSliceHeader sliceHeader;
  FrameSync* sync;
  // Read ahead with frame threads: the headers of the independent segments and every segment.
  HevcSliceHeader* headers;
  int maxHeaders, headerCount;
  Segment* segments;
  int maxSegments, segmentCount;
  // The pictures whose users count this picture holds.
  HevcPicture* held[3 * kMaxRefs];
  int heldCount;
  int nalUnitType, nuhLayerId, temporalId;
  int picNalUnitType;
  int32_t picOrderCnt;
  int sliceIndex;
  int nextSegmentAddress;  // tile-scan address where the next segment must start

  HevcPicture** dpb;
  int dpbSize;
  HevcPicture* currentPicture;
  HevcRefList rpsLists[5];  // StCurrBefore, StCurrAfter, StFoll, LtCurr, LtFoll
  HevcSliceRefs* currentSliceRefs;

  BlockInfo* blocks;     // widthIn4 x heightIn4 of the create-time size
  HevcPuMotion* motion;  // of the current picture, by 4 x 4 block as the blocks
  int motionRowsStored;  // CTB rows whose collocated motion the picture holds
  CodecDecodeIo* io;     // of the current access unit
  int rowsCopied;        // luma rows of the picture in the io planes
  CtbInfo* ctbs;
  HevcSaoParams* sao;
  uint8_t* saoLines[3];  // deblocked rows of one CTB row and its two neighbours
  int saoLineStride[3];
  // The bottom line of the last deblocked CTB row as decoded, which the intra prediction of the
  // row below reads.
  uint8_t* unfilteredLines[3];
  int rowsDeblocked;  // CTB rows of the current picture

  // Entropy state carried between segments and rows.
  uint8_t wppContexts[256];
  uint8_t dependentContexts[256];
  int qpYPrev;            // carried to dependent segments
  bool rowsFiltered;      // the filters follow the decoding row by row
  bool tileRowsFiltered;  // with tiles: the filters follow each decoded tile row

  // Row workers, for wavefront segments that start a CTB row; null without them.
  HevcRowPool* rows;
  uint32_t* entryPoints;  // offset_minus1 of the current header's first entry points
  int maxEntryPoints;
  Substream* substreams;  // of the rows of this picture's wavefront segments
  int maxSubstreams, substreamCount;
  uint32_t epbPositions[kMaxRecordedEpbs];  // of the current unit, as RemoveEmulationPrevention
  size_t epbCount;
};

}  // namespace zorik::hevc
