#include "h264/frame_threads.h"

#include <algorithm>
#include <memory>

#include "h264/access_unit.h"
#include "h264/hidden_data.h"
#include "h264/references.h"
#include "h264/slice_data.h"

namespace zorik::h264 {

namespace {

constexpr uint8_t FieldIndex(uint8_t structure) { return structure == kBottomField ? 1 : 0; }

constexpr int32_t PictureKey(int store, uint8_t structure) { return 4 * store + structure; }

// The stores that the state references or holds, as bits.
uint32_t HeldStores(const H264ThreadCtx& ctx, const StreamState& stream) {
  uint32_t held = 0;
  for (int i = 0; i < ctx.storeCount; ++i) {
    if (stream.stores[i].held || stream.stores[i].Reference() != 0) held |= 1u << i;
  }
  return held;
}

// The states of one stream share their parameter sets whenever their versions agree: the versions
// count along the one chain of hand-overs.
void CopyStreamState(StreamState& to, const StreamState& from) {
  static_cast<ReferenceState&>(to) = from;
  if (to.setsVersion == from.setsVersion) return;
  to.sets = from.sets;
  to.setsVersion = from.setsVersion;
}

// Leaves `link.next` to the next worker. The stores that the picture's marking dropped go back at
// this job's output turn, once no earlier picture can read them.
void Publish(H264ThreadCtx& ctx, bool ok) {
  FrameLink& link = *ctx.link;
  link.released = 0;
  if (link.pictureStore >= 0) {
    link.released = (link.heldBefore | 1u << link.pictureStore) & ~HeldStores(ctx, link.next);
  }
  link.published = true;
  link.handOver.Update([&] {
    link.ready = true;
    link.readyOk = ok;
  });
}

// Publishes a line counter of `store` and wakes those who wait on the store once one of them has
// its lines. The waiter lowers `wanted` and then tests the counter; the publisher stores the
// counter and then tests `wanted`. Both sequentially consistent, so either the waiter sees the
// new lines or the publisher sees what it wants.
void SetLines(FrameShared& shared, int store, std::atomic<uint32_t>& counter, uint32_t lines) {
  counter.store(lines);
  LineProgress& progress = shared.progress[store];
  const uint32_t wanted = progress.wanted.load();
  if (wanted == LineProgress::kNoneWanted || wanted > lines) return;
  progress.monitor.Update([&] { progress.wanted.store(LineProgress::kNoneWanted); });
}

}  // namespace

namespace {

// A lock taken for work on a picture's rows, marked busy while it is held; `wait` false only tries.
class BusyLock {
 public:
  BusyLock(Monitor& monitor, std::atomic<bool>& busy, bool wait)
      : lock_(wait ? monitor.Lock() : monitor.TryLock()), busy_(busy) {
    if (lock_.owns_lock()) busy_.store(true);
  }
  ~BusyLock() {
    if (lock_.owns_lock()) busy_.store(false);
  }
  BusyLock(const BusyLock&) = delete;
  BusyLock& operator=(const BusyLock&) = delete;

  bool Owns() const { return lock_.owns_lock(); }

 private:
  std::unique_lock<std::mutex> lock_;
  std::atomic<bool>& busy_;
};

bool HasRowsToRebuild(const FrameLink& decoder) {
  return decoder.rebuilding.load() && !decoder.rebuildBusy.load() &&
         decoder.parsedMbs.load() > decoder.rebuiltMbs.load();
}

// Whether the decoder of `picture` leaves rows to waiting workers, to rebuild or to filter, that
// nobody else is at.
bool HasRowsToFilter(const FrameLink& decoder, int32_t picture) {
  return decoder.sharedPicture.load() == picture &&
         (HasRowsToRebuild(decoder) ||
          (!decoder.filterBusy.load() &&
           decoder.decodedRows.load() >= decoder.filteredRows.load() + 2));
}

// Rebuilds the parsed macroblocks of the decoder's slice before `end`, under `rebuild`. Each row
// that completes goes on to the loop filter as a decoded row would. A `helper` stops as soon as
// the decoder wants the queue, which it then rebuilds itself rather than wait.
void RebuildParsed(H264ThreadCtx& ctx, uint32_t end, bool helper) {
  FrameLink& link = *ctx.link;
  const MbMotion* motion = ctx.Motion(ctx.current, ctx.structure);
  for (uint32_t address = link.rebuiltMbs.load(std::memory_order_relaxed); address < end;
       ++address) {
    if (helper && link.rebuildWanted.load(std::memory_order_relaxed)) return;
    ParsedMb& parsed = link.queue[address % link.queueSize];
    if (ctx.hidden.enabled && ctx.header.IsIntra())
      H264Dec_HiddenDataFromMacroblock(ctx, parsed.mb);
    H264Dec_ReconstructMacroblock(ctx, parsed.mb, parsed.n, motion[address]);
    // Release: the worker that parses may then fill the entry again.
    link.rebuiltMbs.store(address + 1, std::memory_order_release);
    if ((address + 1) % ctx.widthInMbs == 0) FilterDecodedRows(ctx, (address + 1) / ctx.widthInMbs);
  }
}

// Rebuilds the rows that the decoder of `picture` has parsed, unless another worker is at it.
bool RebuildForDecoder(FrameLink& decoder, int32_t picture) {
  if (!HasRowsToRebuild(decoder)) return false;
  const BusyLock lock(decoder.rebuild, decoder.rebuildBusy, /*wait=*/false);
  if (!lock.Owns() || !decoder.rebuilding.load(std::memory_order_relaxed) ||
      decoder.sharedPicture.load() != picture) {
    return false;
  }
  const uint32_t end = decoder.parsedMbs.load();
  if (end <= decoder.rebuiltMbs.load(std::memory_order_relaxed)) return false;
  RebuildParsed(*decoder.owner, end, true);
  return true;
}

// Rebuilds and filters what the decoder of `picture` leaves to waiting workers, a row at a time,
// until there is no more or the helper has what it waits for: a decoder that keeps ahead would
// hold it for as long as the picture lasts.
template <typename Done>
void FilterForDecoder(FrameLink& decoder, int32_t picture, Done done) {
  while (!done()) {
    if (RebuildForDecoder(decoder, picture)) continue;
    const BusyLock lock(decoder.filter, decoder.filterBusy, /*wait=*/false);
    if (!lock.Owns()) return;
    const uint32_t first = decoder.filteredRows.load(std::memory_order_relaxed);
    if (decoder.sharedPicture.load(std::memory_order_relaxed) != picture ||
        decoder.decodedRows.load() < first + 2) {
      return;
    }
    FilterRows(*decoder.owner, first, first + 1, false);
    decoder.filteredRows.store(first + 1);
  }
}

// Ends a wait of `link`'s worker in which it lends its time, once what the wait tests changed.
void Recall(FrameShared& shared, FrameLink& link) {
  link.recalled.store(true);
  if (link.lending.load()) shared.lend.Update([] {});
}

// The oldest picture in flight, not the worker's own, that has rows to filter and no workers that
// wait for its lines, who filter it themselves. Null for none.
FrameLink* PictureWithRows(FrameShared& shared, const FrameLink& self, int32_t& picture) {
  const int oldest = shared.oldest.load();
  for (int k = 0; k < shared.linkCount; ++k) {
    FrameLink& link = shared.links[(oldest + k) % shared.linkCount];
    const int32_t key = link.sharedPicture.load();
    if (&link != &self && key >= 0 && shared.progress[key / 4].helpers.load() == 0 &&
        HasRowsToFilter(link, key)) {
      picture = key;
      return &link;
    }
  }
  return nullptr;
}

// Lends the worker's time to the loop filters of the other pictures in flight until it is
// recalled, the oldest picture's rows first.
void LendTime(FrameShared& shared, FrameLink& self) {
  shared.lenders.fetch_add(1);
  while (!self.recalled.load()) {
    int32_t picture = -1;
    if (FrameLink* decoder = PictureWithRows(shared, self, picture)) {
      FilterForDecoder(*decoder, picture, [&] { return self.recalled.load(); });
      continue;
    }
    self.lending.store(true);
    {
      auto lock = shared.lend.WaitUntil([&] {
        shared.lendWanted.store(1);
        return self.recalled.load() || PictureWithRows(shared, self, picture) != nullptr;
      });
    }
    self.lending.store(false);
  }
  shared.lenders.fetch_sub(1);
}

// Waits under `monitor` until `ready` holds, filtering for other pictures meanwhile; returns with
// the lock held. Whoever makes `ready` hold recalls the worker afterwards.
template <typename Ready>
std::unique_lock<std::mutex> WaitLendingTime(FrameShared& shared, FrameLink& self, Monitor& monitor,
                                             Ready ready) {
  for (;;) {
    {
      auto lock = monitor.Lock();
      if (ready()) return lock;
      self.recalled.store(false);
    }
    LendTime(shared, self);
  }
}

}  // namespace

void BlockUntilLines(const H264ThreadCtx& ctx, const H264RefListEntry& ref, uint32_t lines) {
  if (ref.store == ctx.current && ref.structure == ctx.structure) return;
  const std::atomic<uint32_t>& counter = ctx.stores[ref.store].lines[FieldIndex(ref.structure)];
  FrameShared& shared = *ctx.link->shared;
  LineProgress& progress = shared.progress[ref.store];
  FrameLink* const decoder = shared.decoders[ref.store].load();
  const int32_t picture = PictureKey(ref.store, ref.structure);
  const auto rowsToFilter = [&] {
    return decoder && decoder != ctx.link && HasRowsToFilter(*decoder, picture);
  };
  // Below kNoneWanted even for a wait on the whole picture.
  const uint32_t wants = std::min(lines, LineProgress::kNoneWanted - 1);
  progress.helpers.fetch_add(1);
  for (;;) {
    const auto done = [&] { return counter.load() >= lines; };
    if (rowsToFilter()) FilterForDecoder(*decoder, picture, done);
    if (done()) break;
    bool filter = false;
    auto lock = progress.monitor.WaitUntil([&] {
      if (progress.wanted.load(std::memory_order_relaxed) > wants) progress.wanted.store(wants);
      progress.helpWanted.store(1);
      filter = rowsToFilter();
      return filter || counter.load() >= lines;
    });
    if (!filter) break;
  }
  progress.helpers.fetch_sub(1);
}

void ShareFiltering(H264ThreadCtx& ctx) {
  FrameLink& link = *ctx.link;
  link.sharing = true;
  const auto lock = link.filter.Lock();
  link.decodedRows.store(0);
  link.filteredRows.store(0);
  link.sharedPicture.store(PictureKey(ctx.current, ctx.structure));
}

namespace {

// Wakes the workers that wait on the store's lines when one of them sleeps; false when none waits.
bool WakeHelpers(LineProgress& progress) {
  if (progress.helpers.load() == 0) return false;
  if (progress.helpWanted.load() != 0) {
    progress.monitor.Update([&] { progress.helpWanted.store(0); });
  }
  return true;
}

void WakeLenders(FrameShared& shared) {
  if (shared.lendWanted.load() != 0) shared.lend.Update([&] { shared.lendWanted.store(0); });
}

}  // namespace

// Helpers and the decoder meet as waiters and publishers of lines do: the decoder raises
// `decodedRows` and then tests `helpers` and `helpWanted`; a helper counts itself in, raises
// `helpWanted` and then tests `decodedRows`.
void FilterDecodedRows(H264ThreadCtx& ctx, uint32_t decodedRows) {
  FrameLink& link = *ctx.link;
  link.decodedRows.store(decodedRows);
  FrameShared& shared = *link.shared;
  if (WakeHelpers(shared.progress[ctx.current])) return;
  // Lenders that keep up take all but one row.
  if (shared.lenders.load() != 0 && decodedRows < link.filteredRows.load() + 3) {
    WakeLenders(shared);
    return;
  }
  const BusyLock lock(link.filter, link.filterBusy, /*wait=*/false);
  if (!lock.Owns()) return;  // a helper is at it
  FilterRows(ctx, link.filteredRows.load(std::memory_order_relaxed), decodedRows, true);
  link.filteredRows.store(decodedRows);
  // Only now may the intra prediction of the next row take the last line as filtered.
  ctx.deblockedRows = decodedRows;
}

namespace {

// The lock of the decoder's queue, which it wants back: a helper at it stops after its macroblock.
Monitor& WantQueue(FrameLink& link) {
  link.rebuildWanted.store(true);
  return link.rebuild;
}

}  // namespace

void StartParsingAhead(H264ThreadCtx& ctx) {
  FrameLink& link = *ctx.link;
  const auto lock = link.rebuild.Lock();
  link.parsedMbs.store(ctx.header.firstMb);
  link.rebuiltMbs.store(ctx.header.firstMb);
  link.rebuiltSeen = ctx.header.firstMb;
  link.rebuilding.store(true);
}

Macroblock& ParsedEntry(H264ThreadCtx& ctx, uint32_t address, const Neighbours& n) {
  FrameLink& link = *ctx.link;
  if (address - link.rebuiltSeen >= link.queueSize) {
    link.rebuiltSeen = link.rebuiltMbs.load(std::memory_order_acquire);
    if (address - link.rebuiltSeen >= link.queueSize) {
      link.parsedMbs.store(address);
      const BusyLock lock(WantQueue(link), link.rebuildBusy, /*wait=*/true);
      link.rebuildWanted.store(false);
      RebuildParsed(ctx, address, false);
      link.rebuiltSeen = address;
    }
  }
  ParsedMb& entry = link.queue[address % link.queueSize];
  entry.n = n;
  return entry.mb;
}

void OfferParsedRows(H264ThreadCtx& ctx) {
  FrameLink& link = *ctx.link;
  link.parsedMbs.store(ctx.nextMb);
  FrameShared& shared = *link.shared;
  if (WakeHelpers(shared.progress[ctx.current])) return;
  if (shared.lenders.load() != 0) {
    WakeLenders(shared);
    return;
  }
  const BusyLock lock(link.rebuild, link.rebuildBusy, /*wait=*/false);
  if (lock.Owns()) RebuildParsed(ctx, ctx.nextMb, false);
}

bool QueuesRow(const H264ThreadCtx& ctx) {
  if (ctx.header.IsIntra()) return true;
  const int lists = ctx.header.type == SliceType::kB ? 2 : 1;
  for (int list = 0; list < lists; ++list) {
    for (uint32_t i = 0; i < ctx.header.numRefIdxActive[list]; ++i) {
      const H264RefListEntry& ref = ctx.lists[list][i];
      if (ref.Real() && ctx.stores[ref.store].lines[FieldIndex(ref.structure)].load() != kAllLines)
        return false;
    }
  }
  return true;
}

namespace {

// Rebuilds every parsed macroblock of the slice; `last` at the slice's end, after which helpers
// leave the queue alone.
void RebuildQueue(H264ThreadCtx& ctx, bool last) {
  FrameLink& link = *ctx.link;
  link.parsedMbs.store(ctx.nextMb);
  const BusyLock lock(WantQueue(link), link.rebuildBusy, /*wait=*/true);
  link.rebuildWanted.store(false);
  RebuildParsed(ctx, ctx.nextMb, false);
  if (last) link.rebuilding.store(false);
}

}  // namespace

void DrainParsed(H264ThreadCtx& ctx) { RebuildQueue(ctx, false); }

void RebuiltAtOnce(H264ThreadCtx& ctx) {
  FrameLink& link = *ctx.link;
  // In this order, a helper that finds the new count of parsed macroblocks finds them rebuilt.
  link.rebuiltMbs.store(ctx.nextMb);
  link.parsedMbs.store(ctx.nextMb);
}

void FinishParsingAhead(H264ThreadCtx& ctx) { RebuildQueue(ctx, true); }

void EndSharedFiltering(H264ThreadCtx& ctx) {
  FrameLink& link = *ctx.link;
  if (!link.sharing) return;
  link.sharing = false;
  const auto lock = link.filter.Lock();
  link.sharedPicture.store(-1);
  link.decodedRows.store(0);
  ctx.deblockedRows = link.filteredRows.load(std::memory_order_relaxed);
}

void H264Dec_SetRowProgress(const H264ThreadCtx& ctx, uint32_t lines) {
  SetLines(*ctx.link->shared, ctx.current, ctx.stores[ctx.current].lines[FieldIndex(ctx.structure)],
           lines);
}

int TakeStore(H264ThreadCtx& ctx) {
  FrameLink& link = *ctx.link;
  const uint32_t held = HeldStores(ctx, ctx.stream);
  if (held == (1u << ctx.storeCount) - 1) return -1;
  int taken = -1;
  {
    auto lock = link.shared->stores.WaitUntil([&] {
      for (int i = 0; i < ctx.storeCount; ++i) {
        if (!(held >> i & 1) && ctx.stores[i].inUse.load(std::memory_order_relaxed) == 0) {
          taken = i;
          return true;
        }
      }
      return false;
    });
    ctx.stores[taken].inUse.store(1, std::memory_order_relaxed);
  }
  link.shared->decoders[taken].store(&link);
  H264FrameStore& store = ctx.stores[taken];
  store.lines[0].store(0, std::memory_order_release);
  store.lines[1].store(0, std::memory_order_release);
  link.pictureStore = taken;
  link.heldBefore = held;
  return taken;
}

void SettleStores(H264ThreadCtx& ctx) {
  FrameLink& link = *ctx.link;
  // The turn comes once the previous job has delivered, so every earlier job is done.
  {
    auto lock = link.turn.WaitUntil([&] { return link.turns > 0; });
  }
  const uint32_t held = HeldStores(ctx, ctx.stream);
  link.shared->stores.Update([&] {
    for (int i = 0; i < ctx.storeCount; ++i) {
      ctx.stores[i].inUse.store(held >> i & 1, std::memory_order_relaxed);
    }
  });
}

void HandOverEarly(H264ThreadCtx& ctx) {
  FrameLink& link = *ctx.link;
  if (!link.early || link.published) return;
  // The marking needs nothing that the slices decode, so it can run now on a copy.
  CopyStreamState(link.saved, ctx.stream);
  const int32_t poc[2] = {ctx.currentPoc[0], ctx.currentPoc[1]};
  const bool ok = H264Dec_MarkReferencePictures(ctx);
  CopyStreamState(link.next, ctx.stream);
  CopyStreamState(ctx.stream, link.saved);
  ctx.currentPoc[0] = poc[0];
  ctx.currentPoc[1] = poc[1];
  link.next.stores[ctx.current].held = false;
  Publish(ctx, ok);
}

struct H264Worker {
  Thread thread;
  Monitor monitor;
  CodecDecodeIo* io = nullptr;  // the job, under `monitor`; null while idle
  bool stop = false;
  H264ThreadPool* pool = nullptr;
  int index = 0;
};

struct H264ThreadPool {
  FrameShared shared;
  H264Worker workers[kMaxCodecThreads];
  FrameLink links[kMaxCodecThreads];
  H264ThreadCtx* contexts[kMaxCodecThreads] = {};
  int count = 0;
  int next = 0;       // the worker that takes the next access unit
  int previous = -1;  // the one that took the last; -1 before the first
  const std::atomic<uint32_t>* hiddenDataEnable = nullptr;
  DeliverFn deliver = nullptr;
  void* owner = nullptr;
};

namespace {

void H264Dec_WorkerJob(H264ThreadPool& pool, int index, CodecDecodeIo& io) {
  H264ThreadCtx& ctx = *pool.contexts[index];
  FrameLink& link = pool.links[index];
  ctx.hidden.enabled = pool.hiddenDataEnable->load() != 0;
  // The handed-over parameter sets may differ from those the tables were built for.
  ctx.dequant.pps = nullptr;
  link.early = SetsPrecedeSlices(io.input, io.inputLength);
  link.published = false;
  link.pictureStore = -1;
  link.heldBefore = link.released = 0;
  const CodecResult status = H264Dec_DecodeAccessUnit(ctx, io);
  EndSharedFiltering(ctx);
  if (!link.published) {
    CopyStreamState(link.next, ctx.stream);
    Publish(ctx, status != CODEC_E_STREAM);
  }
  if (link.pictureStore >= 0) {
    H264FrameStore& store = ctx.stores[link.pictureStore];
    SetLines(pool.shared, link.pictureStore, store.lines[0], kAllLines);
    SetLines(pool.shared, link.pictureStore, store.lines[1], kAllLines);
  }
  {
    auto lock = WaitLendingTime(pool.shared, link, link.turn, [&] { return link.turns > 0; });
    --link.turns;
  }
  if (link.released != 0) {
    pool.shared.stores.Update([&] {
      for (int i = 0; i < ctx.storeCount; ++i) {
        if (link.released >> i & 1) ctx.stores[i].inUse.store(0, std::memory_order_relaxed);
      }
    });
  }
  // A damaged picture is marked and handed on like any other, so the stream goes on behind it as
  // on one thread; only a broken stream state stops the hand-over.
  if (status == CODEC_E_STREAM) pool.shared.failed.store(1);
  pool.deliver(pool.owner, status, &io, &ctx);
  const int next = (index + 1) % pool.count;
  FrameLink& following = pool.links[next];
  pool.shared.oldest.store(next);
  following.turn.Update([&] { ++following.turns; });
  Recall(pool.shared, following);
}

void H264Worker_ThreadProc(void* argument) {
  H264Worker& worker = *static_cast<H264Worker*>(argument);
  // Frame workers hold the pictures that the host waits for: above the host's own threads.
  RaiseCurrentThreadPriority();
  for (;;) {
    CodecDecodeIo* io;
    {
      auto lock =
          WaitLendingTime(worker.pool->shared, worker.pool->links[worker.index], worker.monitor,
                          [&] { return worker.io != nullptr || worker.stop; });
      if (!worker.io) return;
      io = worker.io;
    }
    H264Dec_WorkerJob(*worker.pool, worker.index, *io);
    worker.monitor.Update([&] { worker.io = nullptr; });
  }
}

void H264Worker_WaitIdle(H264Worker& worker) {
  auto lock = worker.monitor.WaitUntil([&] { return worker.io == nullptr; });
}

}  // namespace

H264ThreadPool* LayOutThreadPool(Arena& arena, H264ThreadCtx* const* contexts, int count,
                                 uint32_t mbsPerRow) {
  auto* pool = arena.Create<H264ThreadPool>();
  // Two rows: one to rebuild while the next is parsed.
  const uint32_t queueSize = 2 * mbsPerRow;
  ParsedMb* queues[kMaxCodecThreads] = {};
  bool complete = pool != nullptr;
  for (int i = 0; i < count; ++i) {
    queues[i] = arena.Take<ParsedMb>(queueSize);
    complete &= queues[i] != nullptr;
  }
  if (!complete) return nullptr;
  pool->count = count;
  for (int i = 0; i < count; ++i) {
    pool->links[i].queue = queues[i];
    pool->links[i].queueSize = queueSize;
    pool->contexts[i] = contexts[i];
    pool->workers[i].pool = pool;
    pool->workers[i].index = i;
    pool->links[i].shared = &pool->shared;
    pool->links[i].owner = contexts[i];
    contexts[i]->link = &pool->links[i];
  }
  pool->shared.links = pool->links;
  pool->shared.linkCount = count;
  return pool;
}

bool H264Dec_CreateThreadPool(H264ThreadPool& pool, const std::atomic<uint32_t>* hiddenDataEnable,
                              DeliverFn deliver, void* owner) {
  pool.hiddenDataEnable = hiddenDataEnable;
  pool.deliver = deliver;
  pool.owner = owner;
  for (int i = 0; i < pool.count; ++i) {
    if (!pool.workers[i].thread.Start(H264Worker_ThreadProc, &pool.workers[i])) {
      H264Dec_DestroyThreadPool(pool);
      return false;
    }
  }
  return true;
}

CodecResult H264Dec_DecodeMT(H264ThreadPool& pool, CodecDecodeIo& io) {
  H264Worker& worker = pool.workers[pool.next];
  H264Worker_WaitIdle(worker);
  if (pool.shared.failed.load() != 0) return CODEC_E_STREAM;
  H264ThreadCtx& ctx = *pool.contexts[pool.next];
  FrameLink& link = pool.links[pool.next];
  if (pool.previous >= 0) {
    FrameLink& previous = pool.links[pool.previous];
    bool ok;
    {
      auto lock = previous.handOver.WaitUntil([&] { return previous.ready; });
      ok = previous.readyOk;
    }
    if (!ok) return CODEC_E_STREAM;
    CopyStreamState(ctx.stream, previous.next);
  } else {
    pool.shared.oldest.store(pool.next);
    link.turn.Update([&] { link.turns = 1; });
  }
  link.handOver.Update([&] { link.ready = false; });
  pool.previous = pool.next;
  pool.next = (pool.next + 1) % pool.count;
  worker.monitor.Update([&] { worker.io = &io; });
  Recall(pool.shared, link);
  return CODEC_OK;
}

void H264Dec_ResetThreadPool(H264ThreadPool& pool) {
  for (int i = 0; i < pool.count; ++i) H264Worker_WaitIdle(pool.workers[i]);
}

void H264Dec_DestroyThreadPool(H264ThreadPool& pool) {
  H264Dec_ResetThreadPool(pool);
  for (int i = 0; i < pool.count; ++i) {
    H264Worker& worker = pool.workers[i];
    worker.monitor.Update([&] { worker.stop = true; });
    Recall(pool.shared, pool.links[i]);
    worker.thread.Join();
  }
  std::destroy_at(&pool);
}

}  // namespace zorik::h264
