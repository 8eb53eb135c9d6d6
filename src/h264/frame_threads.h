// Frame workers: each access unit goes to the next worker of a ring. A worker hands the stream
// state to the next one once its picture's first slice header is known, waits for the lines of
// its references as it predicts from them, and delivers in decoding order at its output turn.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/arena.h"
#include "common/codec.h"
#include "h264/context.h"
#include "h264/macroblock.h"
#include "platform/thread.h"

namespace zorik::h264 {

// A line counter's value once the picture and its borders are final.
inline constexpr uint32_t kAllLines = 0xFFFFFFFF;

// The waits on one store's line counters. A worker that publishes lines takes the lock and wakes
// the waiters only when one of them has its lines, so that the path that does not wait takes none.
struct LineProgress {
  // A waiter that wants all lines lowers `wanted` to one below.
  static constexpr uint32_t kNoneWanted = kAllLines;

  Monitor monitor;
  // The fewest lines that a sleeping waiter wants: lowered by each waiter under the lock, reset
  // by the publisher that wakes them, after which each waiter that still waits lowers it again.
  std::atomic<uint32_t> wanted{kNoneWanted};
  // Workers in a wait on the store, who filter the rows that its decoder leaves to them, and
  // whether one of them sleeps until there are such rows.
  std::atomic<uint32_t> helpers{0};
  std::atomic<uint32_t> helpWanted{0};
};

struct FrameLink;

// A macroblock parsed, waiting for its reconstruction.
struct ParsedMb {
  Macroblock mb;
  Neighbours n;
};

// What the workers of one core share besides the stores themselves.
struct FrameShared {
  LineProgress progress[kMaxStores];
  std::atomic<FrameLink*> decoders[kMaxStores] = {};  // the worker that decodes into each store
  Monitor stores;                                     // the stores' in-use flags
  std::atomic<uint32_t> failed{0};                    // a job ended with a stream error
  FrameLink* links = nullptr;                         // every worker's, in the order of the ring
  int linkCount = 0;
  std::atomic<int32_t> oldest{0};  // the worker whose job delivers next

  // Workers that wait for a job or their output turn filter the rows of the pictures in flight
  // meanwhile. A decoder leaves them its rows while they keep up, and wakes them when one sleeps:
  // it raises its decoded rows and then tests `lendWanted`; a lender raises `lendWanted` under
  // the lock and then looks for rows.
  Monitor lend;
  std::atomic<uint32_t> lenders{0};
  std::atomic<uint32_t> lendWanted{0};
};

// The threading side of one decoding context.
struct FrameLink {
  FrameShared* shared = nullptr;

  // The hand-over. `ready` and `readyOk` are read and written under `handOver`.
  Monitor handOver;
  bool ready = false;
  bool readyOk = false;
  StreamState next;   // what the next access unit starts from
  StreamState saved;  // scratch for marking the picture ahead of its end

  // The output turn, under `turn`.
  Monitor turn;
  uint32_t turns = 0;

  // The loop filter of the picture: workers that wait for its lines, or for a job or their output
  // turn, rebuild its parsed rows and filter its rows meanwhile, all but the last decoded one,
  // which its own intra prediction still reads unfiltered. The picture and the counts change under
  // `filter`; `decodedRows` is also raised without it.
  Monitor filter;
  std::atomic<int32_t> sharedPicture{-1};  // the store and structure of the picture; -1 for none
  std::atomic<uint32_t> decodedRows{0};
  std::atomic<uint32_t> filteredRows{0};
  H264ThreadCtx* owner = nullptr;
  // Whether a worker filters or rebuilds the picture's rows: the others then leave that work
  // alone rather than queue on its lock.
  std::atomic<bool> filterBusy{false};
  std::atomic<bool> rebuildBusy{false};

  // A slice's macroblocks: the worker parses them ahead into `queue`, by address modulo
  // `queueSize`, and whoever helps the picture, or the worker itself when none does, rebuilds them
  // in order. `rebuilding` and `rebuiltMbs` change under `rebuild`; `parsedMbs` is raised without
  // it, a row at a time, after the row's macroblocks are in the queue. A row that the worker
  // rebuilds at once raises both at its end, `rebuiltMbs` first, with nothing queued before it.
  Monitor rebuild;
  ParsedMb* queue = nullptr;
  uint32_t queueSize = 0;
  std::atomic<bool> rebuilding{false};
  std::atomic<uint32_t> parsedMbs{0};
  // The worker waits for its queue: a helper that rebuilds it stops before the next macroblock.
  std::atomic<bool> rebuildWanted{false};
  // Raised with each macroblock rebuilt, so on a cache line of its own: the worker that parses
  // reads it only when the queue looks full by the count it saw last, `rebuiltSeen`.
  alignas(64) std::atomic<uint32_t> rebuiltMbs{0};
  alignas(64) uint32_t rebuiltSeen = 0;

  // The worker's own waits, in which it filters for others. Whoever ends such a wait raises
  // `recalled` after changing what the wait tests, and then wakes the lenders when `lending` says
  // the worker sleeps among them; the worker sets `lending` and then tests `recalled`.
  std::atomic<bool> lending{false};
  std::atomic<bool> recalled{false};

  // Used by the worker alone during its job.
  bool sharing = false;     // a picture's filter is shared
  bool early = false;       // the unit's parameter sets all precede its first slice
  bool published = false;   // `next` is written
  int pictureStore = -1;    // the store taken for the unit's picture
  uint32_t heldBefore = 0;  // stores the state held before the picture, as bits
  uint32_t released = 0;    // stores to give back at the output turn
};

// The luma line count whose chroma lines include the first `chromaLines`.
constexpr int32_t LumaLinesCovering(int32_t chromaLines) { return 2 * chromaLines - 1; }

// Sleeps until the first `lines` luma lines of the reference are final. Never waits on the
// picture being decoded.
void BlockUntilLines(const H264ThreadCtx& ctx, const H264RefListEntry& ref, uint32_t lines);

// Returns once the first `lines` luma lines of the reference and their chroma lines are final:
// at once, without a lock, when they are.
inline void H264Dec_WaitRowProgress(const H264ThreadCtx& ctx, const H264RefListEntry& ref,
                                    uint32_t lines) {
  const int field = ref.structure == kBottomField ? 1 : 0;
  if (ctx.stores[ref.store].lines[field].load(std::memory_order_acquire) >= lines) return;
  BlockUntilLines(ctx, ref, lines);
}

// Publishes the final lines of the current picture.
void H264Dec_SetRowProgress(const H264ThreadCtx& ctx, uint32_t lines);

// A store that this context's state leaves free and no picture in flight uses, claimed for the
// current picture; waits until an earlier job gives one back. -1 when the state has none.
int TakeStore(H264ThreadCtx& ctx);

// Before a frame_num gap: waits until every earlier job has finished, and makes the in-use flags
// those of this context's state.
void SettleStores(H264ThreadCtx& ctx);

// At the start of a frame or field: lets workers that wait for its lines filter its rows.
void ShareFiltering(H264ThreadCtx& ctx);

// At the end of a decoded row: filters the rows that no waiting worker filters instead.
void FilterDecodedRows(H264ThreadCtx& ctx, uint32_t decodedRows);

// Takes the picture's filter back, once a worker that filters its rows has done so.
void EndSharedFiltering(H264ThreadCtx& ctx);

// Whether the worker parses the slice's macroblocks ahead of their reconstruction, which other
// workers can take: on several threads, an intra slice; and a CABAC slice of a frame with more
// than four workers, which leave two without a picture of their own. With one spare worker, or
// the quick parsing of CAVLC, inter rows rebuilt a row late cost more than the help gains.
inline bool ParsesAhead(const H264ThreadCtx& ctx) {
  if (!ctx.link || ctx.link->queueSize == 0) return false;
  return ctx.header.IsIntra() ||
         (ctx.structure == kFrame && ctx.active.pps->cabac && ctx.link->shared->linkCount > 4);
}

// Whether the next row of a slice that is parsed ahead goes into the queue: always in an intra
// slice; in an inter slice while every reference that it names is whole, so that whoever rebuilds
// the row never waits for lines. A picture that trails a reference rebuilds each macroblock at
// once instead, so that its own lines come soonest.
bool QueuesRow(const H264ThreadCtx& ctx);

// Rebuilds what is queued, before the worker rebuilds a row's macroblocks at once.
void DrainParsed(H264ThreadCtx& ctx);

// The macroblocks before `nextMb`, which the worker parsed and rebuilt at once, are rebuilt.
void RebuiltAtOnce(H264ThreadCtx& ctx);

// Before the first macroblock of a slice that is parsed ahead.
void StartParsingAhead(H264ThreadCtx& ctx);

// The queue's entry for the macroblock at `address`, once its last user is rebuilt: the worker
// rebuilds the queue itself when nobody else has.
Macroblock& ParsedEntry(H264ThreadCtx& ctx, uint32_t address, const Neighbours& n);

// At the end of a parsed row: leaves the parsed rows to the workers that help the picture, or
// rebuilds them.
void OfferParsedRows(H264ThreadCtx& ctx);

// At the end of the slice, or where its data breaks off: rebuilds what is parsed.
void FinishParsingAhead(H264ThreadCtx& ctx);

// At the start of a frame or of a bottom field: marks the picture on a copy of the state and hands
// that to the next worker, when nothing later in the unit can change it.
void HandOverEarly(H264ThreadCtx& ctx);

// The workers of one core, made in its first block.
struct H264ThreadPool;

// Delivers a finished access unit on the worker's thread, in decoding order.
using DeliverFn = void (*)(void* owner, CodecResult status, CodecDecodeIo* io,
                           const H264ThreadCtx* ctx);

// Lays the pool out for `count` contexts of pictures `mbsPerRow` macroblocks wide; null from a
// counting arena or when it does not fit.
H264ThreadPool* LayOutThreadPool(Arena& arena, H264ThreadCtx* const* contexts, int count,
                                 uint32_t mbsPerRow);

// Starts the workers. False when a thread cannot be had; those started are stopped again.
bool H264Dec_CreateThreadPool(H264ThreadPool& pool, const std::atomic<uint32_t>* hiddenDataEnable,
                              DeliverFn deliver, void* owner);

// Gives the access unit to the next worker: CODEC_OK, or CODEC_E_STREAM once a job has failed.
CodecResult H264Dec_DecodeMT(H264ThreadPool& pool, CodecDecodeIo& io);

// Returns when every worker is idle.
void H264Dec_ResetThreadPool(H264ThreadPool& pool);

// Waits for the workers, stops them and ends the pool's objects.
void H264Dec_DestroyThreadPool(H264ThreadPool& pool);

}  // namespace zorik::h264
