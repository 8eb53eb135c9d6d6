#include "h264/references.h"

#include <algorithm>

#include "common/arithmetic.h"

namespace zorik::h264 {

namespace {

int32_t MaxFrameNum(const Context& ctx) {
  return static_cast<int32_t>(ctx.active.sps->MaxFrameNum());
}

uint32_t ReferenceWindow(const Context& ctx) {
  return std::max<uint32_t>(1, ctx.active.sps->maxNumRefFrames);
}

void Unmark(StoreState& store) {
  store.shortTerm = store.longTerm = 0;
  store.longTermFrameIdx = -1;
}

void UpdateFrameNumWrap(Context& ctx) {
  for (int i = 0; i < ctx.storeCount; ++i) {
    StoreState& store = ctx.stream.stores[i];
    if (store.shortTerm == 0) continue;
    store.frameNumWrap = store.frameNum > static_cast<int32_t>(ctx.frameNum)
                             ? store.frameNum - MaxFrameNum(ctx)
                             : store.frameNum;
  }
}

// The sliding window of 8.2.5.3: the short-term frame with the smallest FrameNumWrap goes.
void SlideWindow(Context& ctx, int exclude) {
  int oldest = -1;
  for (int i = 0; i < ctx.storeCount; ++i) {
    const StoreState& store = ctx.stream.stores[i];
    if (i == exclude || store.shortTerm == 0) continue;
    if (oldest < 0 || store.frameNumWrap < ctx.stream.stores[oldest].frameNumWrap) oldest = i;
  }
  if (oldest >= 0) Unmark(ctx.stream.stores[oldest]);
}

uint32_t ReferenceCount(const Context& ctx, int exclude) {
  uint32_t count = 0;
  for (int i = 0; i < ctx.storeCount; ++i) {
    if (i != exclude && ctx.stream.stores[i].Reference() != 0) ++count;
  }
  return count;
}

// While the reference set is full, the oldest short-term frame leaves it.
void MakeRoom(Context& ctx, int exclude) {
  while (ReferenceCount(ctx, exclude) >= ReferenceWindow(ctx)) {
    const uint32_t before = ReferenceCount(ctx, exclude);
    SlideWindow(ctx, exclude);
    if (ReferenceCount(ctx, exclude) == before) break;  // only long-term frames left
  }
}

int FindShortTerm(const Context& ctx, int32_t picNum) {
  for (int i = 0; i < ctx.storeCount; ++i) {
    const StoreState& store = ctx.stream.stores[i];
    if (i != ctx.current && store.shortTerm == kFrame && store.frameNumWrap == picNum) return i;
  }
  return -1;
}

int FindLongTerm(const Context& ctx, int32_t longTermPicNum) {
  for (int i = 0; i < ctx.storeCount; ++i) {
    const StoreState& store = ctx.stream.stores[i];
    if (i != ctx.current && store.longTerm == kFrame && store.longTermFrameIdx == longTermPicNum) {
      return i;
    }
  }
  return -1;
}

RefPicture EntryOf(const Context& ctx, int store) {
  const StoreState& state = ctx.stream.stores[store];
  RefPicture entry;
  entry.store = static_cast<int16_t>(store);
  entry.structure = kFrame;
  entry.longTerm = state.longTerm != 0;
  entry.poc = state.FramePoc();
  entry.picNum = entry.longTerm ? state.longTermFrameIdx : state.frameNumWrap;
  return entry;
}

}  // namespace

int FindFreeStore(const Context& ctx) {
  for (int i = 0; i < ctx.storeCount; ++i) {
    const StoreState& store = ctx.stream.stores[i];
    if (!store.held && store.Reference() == 0) return i;
  }
  return -1;
}

void ComputePoc(Context& ctx, const SliceHeader& header) {
  const Sps& sps = *ctx.active.sps;
  PocState& state = ctx.stream.poc;
  const int32_t maxFrameNum = static_cast<int32_t>(sps.MaxFrameNum());
  const auto frameNum = static_cast<int32_t>(header.frameNum);
  int32_t top = 0, bottom = 0;
  if (sps.pocType == 0) {
    int32_t prevMsb = state.prevPocMsb, prevLsb = state.prevPocLsb;
    if (ctx.idr) prevMsb = prevLsb = 0;
    const int32_t maxLsb = 1 << sps.log2MaxPocLsb;
    const auto lsb = static_cast<int32_t>(header.pocLsb);
    int32_t msb = prevMsb;
    if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2) {
      msb = prevMsb + maxLsb;
    } else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2) {
      msb = prevMsb - maxLsb;
    }
    top = WrappingAdd(msb, lsb);
    bottom = WrappingAdd(top, header.deltaPocBottom);
    ctx.pocMsb = msb;
  } else {
    int32_t frameNumOffset = 0;
    if (!ctx.idr) {
      const int32_t prevOffset = state.prevHadMmco5 ? 0 : state.prevFrameNumOffset;
      frameNumOffset = state.prevFrameNum > frameNum ? prevOffset + maxFrameNum : prevOffset;
    }
    ctx.frameNumOffset = frameNumOffset;
    if (sps.pocType == 1) {
      int32_t absFrameNum = sps.numRefFramesInPocCycle != 0 ? frameNumOffset + frameNum : 0;
      if (ctx.nalRefIdc == 0 && absFrameNum > 0) --absFrameNum;
      int32_t expected = 0;
      if (absFrameNum > 0) {
        int32_t deltaInCycle = 0;
        for (uint32_t i = 0; i < sps.numRefFramesInPocCycle; ++i) {
          deltaInCycle = WrappingAdd(deltaInCycle, sps.offsetForRefFrame[i]);
        }
        const auto cycle = static_cast<int32_t>(sps.numRefFramesInPocCycle);
        const int32_t cycleCount = (absFrameNum - 1) / cycle;
        const int32_t inCycle = (absFrameNum - 1) % cycle;
        expected = WrappingMultiply(cycleCount, deltaInCycle);
        for (int32_t i = 0; i <= inCycle; ++i)
          expected = WrappingAdd(expected, sps.offsetForRefFrame[i]);
      }
      if (ctx.nalRefIdc == 0) expected = WrappingAdd(expected, sps.offsetForNonRefPic);
      top = WrappingAdd(expected, header.deltaPoc[0]);
      bottom = WrappingAdd(WrappingAdd(top, sps.offsetForTopToBottomField), header.deltaPoc[1]);
    } else {
      int32_t temp = 0;
      if (!ctx.idr) {
        temp = 2 * (frameNumOffset + frameNum);
        if (ctx.nalRefIdc == 0) temp -= 1;
      }
      top = bottom = temp;
    }
  }
  ctx.currentPoc[0] = top;
  ctx.currentPoc[1] = bottom;
}

bool FillFrameNumGap(Context& ctx, const SliceHeader& header) {
  if (ctx.idr || !ctx.stream.havePrevRef) return true;
  const int32_t maxFrameNum = MaxFrameNum(ctx);
  const int32_t prev = ctx.stream.prevRefFrameNum;
  const auto frameNum = static_cast<int32_t>(header.frameNum);
  if (frameNum == prev || frameNum == (prev + 1) % maxFrameNum) return true;
  if (!ctx.active.sps->gapsAllowed) return false;
  for (int32_t missing = (prev + 1) % maxFrameNum; missing != frameNum;
       missing = (missing + 1) % maxFrameNum) {
    const uint32_t savedFrameNum = ctx.frameNum;
    ctx.frameNum = static_cast<uint32_t>(missing);
    UpdateFrameNumWrap(ctx);
    MakeRoom(ctx, ctx.current);
    const int store = FindFreeStore(ctx);
    ctx.frameNum = savedFrameNum;
    if (store < 0) return false;
    StoreState& state = ctx.stream.stores[store];
    state = StoreState{};
    state.frameNum = missing;
    state.shortTerm = state.decoded = kFrame;
    state.gap = true;
    state.poc[0] = state.poc[1] = 0;
    ctx.stream.prevRefFrameNum = missing;
  }
  return true;
}

bool MarkCurrentPicture(Context& ctx) {
  StreamState& stream = ctx.stream;
  StoreState& current = stream.stores[ctx.current];
  const SliceHeader& header = ctx.firstHeader;
  const Sps& sps = *ctx.active.sps;
  bool hadMmco5 = false;
  bool ok = true;
  if (ctx.nalRefIdc != 0) {
    UpdateFrameNumWrap(ctx);
    bool markedLongTerm = false;
    if (ctx.idr) {
      for (int i = 0; i < ctx.storeCount; ++i) {
        if (i != ctx.current) Unmark(stream.stores[i]);
      }
      if (header.longTermReference) {
        current.longTerm = kFrame;
        current.longTermFrameIdx = 0;
        stream.maxLongTermFrameIdx = 0;
        markedLongTerm = true;
      } else {
        stream.maxLongTermFrameIdx = -1;
      }
    } else if (header.adaptiveMarking) {
      const int32_t currPicNum = static_cast<int32_t>(ctx.frameNum);
      for (uint32_t k = 0; k < header.markingCount; ++k) {
        const MarkingOperation& operation = header.marking[k];
        const int32_t picNumX = currPicNum -
                                static_cast<int32_t>(std::min<uint32_t>(
                                    operation.differenceOfPicNumsMinus1, 1u << 30)) -
                                1;
        switch (operation.op) {
          case 1: {
            const int store = FindShortTerm(ctx, picNumX);
            if (store >= 0) Unmark(stream.stores[store]);
            break;
          }
          case 2: {
            const int store = FindLongTerm(ctx, static_cast<int32_t>(operation.longTermPicNum));
            if (store >= 0) Unmark(stream.stores[store]);
            break;
          }
          case 3: {
            const int store = FindShortTerm(ctx, picNumX);
            if (store < 0) break;
            const auto idx = static_cast<int32_t>(operation.longTermFrameIdx);
            for (int i = 0; i < ctx.storeCount; ++i) {
              if (i != store && stream.stores[i].longTerm &&
                  stream.stores[i].longTermFrameIdx == idx) {
                Unmark(stream.stores[i]);
              }
            }
            StoreState& target = stream.stores[store];
            target.shortTerm = 0;
            target.longTerm = kFrame;
            target.longTermFrameIdx = idx;
            break;
          }
          case 4: {
            stream.maxLongTermFrameIdx =
                static_cast<int32_t>(operation.maxLongTermFrameIdxPlus1) - 1;
            for (int i = 0; i < ctx.storeCount; ++i) {
              StoreState& store = stream.stores[i];
              if (store.longTerm && store.longTermFrameIdx > stream.maxLongTermFrameIdx)
                Unmark(store);
            }
            break;
          }
          case 5:
            for (int i = 0; i < ctx.storeCount; ++i) {
              if (i != ctx.current) Unmark(stream.stores[i]);
            }
            stream.maxLongTermFrameIdx = -1;
            hadMmco5 = true;
            break;
          case 6: {
            const auto idx = static_cast<int32_t>(operation.longTermFrameIdx);
            for (int i = 0; i < ctx.storeCount; ++i) {
              if (i != ctx.current && stream.stores[i].longTerm &&
                  stream.stores[i].longTermFrameIdx == idx) {
                Unmark(stream.stores[i]);
              }
            }
            current.longTerm = kFrame;
            current.longTermFrameIdx = idx;
            markedLongTerm = true;
            break;
          }
          default:
            ok = false;
            break;
        }
      }
    } else {
      if (ReferenceCount(ctx, ctx.current) >= ReferenceWindow(ctx)) SlideWindow(ctx, ctx.current);
    }
    if (!markedLongTerm) {
      MakeRoom(ctx, ctx.current);
      current.shortTerm = kFrame;
    }
  }
  // The order count state of 8.2.1 for the next picture.
  PocState& poc = stream.poc;
  if (hadMmco5) {
    const int32_t temp = std::min(ctx.currentPoc[0], ctx.currentPoc[1]);
    ctx.currentPoc[0] -= temp;
    ctx.currentPoc[1] -= temp;
    current.poc[0] = ctx.currentPoc[0];
    current.poc[1] = ctx.currentPoc[1];
  }
  if (sps.pocType == 0) {
    if (ctx.nalRefIdc != 0) {
      poc.prevPocMsb = hadMmco5 ? 0 : ctx.pocMsb;
      poc.prevPocLsb = hadMmco5 ? ctx.currentPoc[0] : static_cast<int32_t>(header.pocLsb);
    }
  } else {
    poc.prevFrameNumOffset = hadMmco5 ? 0 : ctx.frameNumOffset;
  }
  poc.prevHadMmco5 = hadMmco5;
  poc.prevFrameNum = hadMmco5 ? 0 : static_cast<int32_t>(ctx.frameNum);
  if (ctx.nalRefIdc != 0) {
    stream.prevRefFrameNum = hadMmco5 ? 0 : static_cast<int32_t>(ctx.frameNum);
    stream.havePrevRef = true;
  }
  return ok;
}

bool BuildRefLists(Context& ctx) {
  const SliceHeader& header = ctx.header;
  UpdateFrameNumWrap(ctx);
  RefPicture initial[2][kMaxStores];
  int sizes[2] = {0, 0};
  int shortTerm[kMaxStores], longTerm[kMaxStores];
  int shortCount = 0, longCount = 0;
  for (int i = 0; i < ctx.storeCount; ++i) {
    if (i == ctx.current) continue;
    const StoreState& store = ctx.stream.stores[i];
    if (store.shortTerm == kFrame) shortTerm[shortCount++] = i;
    if (store.longTerm == kFrame) longTerm[longCount++] = i;
  }
  const StoreState* states = ctx.stream.stores;
  std::sort(longTerm, longTerm + longCount,
            [&](int a, int b) { return states[a].longTermFrameIdx < states[b].longTermFrameIdx; });
  if (header.type == SliceType::kP) {
    std::sort(shortTerm, shortTerm + shortCount,
              [&](int a, int b) { return states[a].frameNumWrap > states[b].frameNumWrap; });
    for (int i = 0; i < shortCount; ++i) initial[0][sizes[0]++] = EntryOf(ctx, shortTerm[i]);
    for (int i = 0; i < longCount; ++i) initial[0][sizes[0]++] = EntryOf(ctx, longTerm[i]);
  } else {
    // 8.2.4.2.3, without the frames that a gap made when they carry no order count.
    const int32_t poc = std::min(ctx.currentPoc[0], ctx.currentPoc[1]);
    int before[kMaxStores], after[kMaxStores];
    int beforeCount = 0, afterCount = 0;
    for (int i = 0; i < shortCount; ++i) {
      const StoreState& store = states[shortTerm[i]];
      if (store.gap && ctx.active.sps->pocType == 0) continue;
      (store.FramePoc() <= poc ? before[beforeCount++] : after[afterCount++]) = shortTerm[i];
    }
    std::sort(before, before + beforeCount,
              [&](int a, int b) { return states[a].FramePoc() > states[b].FramePoc(); });
    std::sort(after, after + afterCount,
              [&](int a, int b) { return states[a].FramePoc() < states[b].FramePoc(); });
    for (int i = 0; i < beforeCount; ++i) initial[0][sizes[0]++] = EntryOf(ctx, before[i]);
    for (int i = 0; i < afterCount; ++i) initial[0][sizes[0]++] = EntryOf(ctx, after[i]);
    for (int i = 0; i < afterCount; ++i) initial[1][sizes[1]++] = EntryOf(ctx, after[i]);
    for (int i = 0; i < beforeCount; ++i) initial[1][sizes[1]++] = EntryOf(ctx, before[i]);
    for (int i = 0; i < longCount; ++i) {
      initial[0][sizes[0]++] = EntryOf(ctx, longTerm[i]);
      initial[1][sizes[1]++] = EntryOf(ctx, longTerm[i]);
    }
    if (sizes[1] > 1 &&
        std::equal(initial[0], initial[0] + sizes[0], initial[1], initial[1] + sizes[1],
                   [](const RefPicture& a, const RefPicture& b) { return a.store == b.store; })) {
      std::swap(initial[1][0], initial[1][1]);
    }
  }
  const int32_t maxPicNum = MaxFrameNum(ctx);
  const auto currPicNum = static_cast<int32_t>(ctx.frameNum);
  for (int list = 0; list < header.Lists(); ++list) {
    const auto active = static_cast<int>(header.numRefIdxActive[list]);
    RefPicture* entries = ctx.lists[list];
    for (int i = 0; i < 32; ++i)
      entries[i] = i < std::min(active, sizes[list]) ? initial[list][i] : RefPicture{};
    int32_t picNumPred = currPicNum;
    for (uint32_t k = 0; k < header.modificationCount[list]; ++k) {
      const ListModification& command = header.modifications[list][k];
      int store = -1;
      if (command.idc < 2) {
        const int64_t difference = int64_t{command.value} + 1;
        if (difference > maxPicNum) return false;
        int32_t noWrap = command.idc == 0 ? picNumPred - static_cast<int32_t>(difference)
                                          : picNumPred + static_cast<int32_t>(difference);
        if (noWrap < 0) noWrap += maxPicNum;
        if (noWrap >= maxPicNum) noWrap -= maxPicNum;
        picNumPred = noWrap;
        const int32_t picNum = noWrap > currPicNum ? noWrap - maxPicNum : noWrap;
        store = FindShortTerm(ctx, picNum);
      } else {
        store = FindLongTerm(ctx, static_cast<int32_t>(command.value));
      }
      if (store < 0) return false;
      const RefPicture entry = EntryOf(ctx, store);
      // 8.2.4.3.1: insert at index k, then drop the later copy of the same picture.
      for (int i = active; i > static_cast<int>(k); --i) entries[i] = entries[i - 1];
      entries[k] = entry;
      int next = static_cast<int>(k) + 1;
      for (int i = static_cast<int>(k) + 1; i <= active; ++i) {
        if (!(entries[i].store == entry.store && entries[i].longTerm == entry.longTerm)) {
          entries[next++] = entries[i];
        }
      }
      for (int i = active; i < 32; ++i) entries[i] = RefPicture{};
    }
  }
  return true;
}

}  // namespace zorik::h264
