/*
 * Keeps the reference marking of the frame stores and derives from it the order counts, the
 * reference lists and the frames that fill frame_num gaps. The shared state is ctx.stream: the
 * stores, whose shortTerm and longTerm masks hold one bit a field, and the order count state that
 * one picture leaves for the next. H264Dec_ComputePoc reads that state, and
 * H264Dec_MarkReferencePictures marks the picture and then advances it, so marking has to follow
 * the order count. BuildRefLists works on a slice: it refreshes FrameNumWrap, builds the initial
 * lists, cuts them to their active sizes and applies the slice's modifications.
 */
#include "h264/references.h"

#include <algorithm>

#include "common/arithmetic.h"
#include "h264/frame_threads.h"

namespace zorik::h264 {

namespace {

// Each parity is also a bit of the marking masks, so it tests a store's mark directly.
constexpr uint8_t kParities[2] = {kTopField, kBottomField};

int32_t MaxFrameNum(const H264ThreadCtx& ctx) {
  return static_cast<int32_t>(ctx.active.sps->MaxFrameNum());
}

// At least 1, so a stream that declares no reference frames still has a place for the picture
// being marked.
uint32_t ReferenceWindow(const H264ThreadCtx& ctx) {
  return std::max<uint32_t>(1, ctx.active.sps->maxNumRefFrames);
}

// Drops the reference marking of `fields` of a store.
void Unmark(StoreState& store, uint8_t fields = kFrame) {
  store.shortTerm &= static_cast<uint8_t>(~fields);
  store.longTerm &= static_cast<uint8_t>(~fields);
  // The two fields share one index, so it is reset only when neither is long-term any longer.
  if (store.longTerm == 0) store.longTermFrameIdx = -1;
}

// Needs ctx.frameNum set to the picture in question, and has to run before frameNumWrap is
// compared. A frame_num above the current one dates from before the wrap: with MaxFrameNum 16 and
// current frame_num 2, a store with 14 gets -2 and so ranks older than one with 1.
void UpdateFrameNumWrap(H264ThreadCtx& ctx) {
  for (int i = 0; i < ctx.storeCount; ++i) {
    StoreState& store = ctx.stream.stores[i];
    if (store.shortTerm == 0) continue;
    store.frameNumWrap = store.frameNum > static_cast<int32_t>(ctx.frameNum)
                             ? store.frameNum - MaxFrameNum(ctx)
                             : store.frameNum;
  }
}

// The sliding window of 8.2.5.3: the short-term frame, pair or field with the smallest
// FrameNumWrap goes.
void SlideWindow(H264ThreadCtx& ctx, int exclude) {
  int oldest = -1;
  for (int i = 0; i < ctx.storeCount; ++i) {
    const StoreState& store = ctx.stream.stores[i];
    if (i == exclude || store.shortTerm == 0) continue;
    if (oldest < 0 || store.frameNumWrap < ctx.stream.stores[oldest].frameNumWrap) oldest = i;
  }
  // The mask holds just the short-term fields, so a long-term field of the same frame keeps its
  // mark and its index.
  if (oldest >= 0) Unmark(ctx.stream.stores[oldest], ctx.stream.stores[oldest].shortTerm);
}

// numShortTerm + numLongTerm of 8.2.5.3: a frame with a short-term and a long-term field counts
// in both.
uint32_t ReferenceCount(const H264ThreadCtx& ctx, int exclude) {
  uint32_t count = 0;
  for (int i = 0; i < ctx.storeCount; ++i) {
    const StoreState& store = ctx.stream.stores[i];
    if (i != exclude) count += (store.shortTerm != 0 ? 1u : 0u) + (store.longTerm != 0 ? 1u : 0u);
  }
  return count;
}

// While the reference set is full, the oldest short-term frame leaves it.
void MakeRoom(H264ThreadCtx& ctx, int exclude) {
  // Stops one below the window, which leaves the place for the incoming picture: with a window of
  // 4 and 4 references, one goes and 3 stay. The picture itself is passed as `exclude`, so it is
  // neither counted nor dropped.
  while (ReferenceCount(ctx, exclude) >= ReferenceWindow(ctx)) {
    // A slide that finds no short-term store leaves the count as it was; without this comparison
    // the loop would not end.
    const uint32_t before = ReferenceCount(ctx, exclude);
    SlideWindow(ctx, exclude);
    if (ReferenceCount(ctx, exclude) == before) break;  // only long-term frames left
  }
}

// PicNum and LongTermPicNum (8.2.4.1) of a field of `parity`: fields of the current parity count
// odd.
int32_t FieldNumber(const H264ThreadCtx& ctx, int32_t frameValue, uint8_t parity) {
  // While a bottom field is decoded, a frame with FrameNumWrap 5 gives 11 for its bottom field and
  // 10 for its top field. Long-term fields use the same formula with LongTermFrameIdx.
  return 2 * frameValue + (parity == ctx.structure ? 1 : 0);
}

// A negative store means that nothing was found, which callers test before they use the structure.
struct Found {
  int store = -1;
  uint8_t structure = kFrame;
};

// The short-term picture of PicNum `picNum`; in field decoding a field.
Found FindShortTerm(const H264ThreadCtx& ctx, int32_t picNum) {
  for (int i = 0; i < ctx.storeCount; ++i) {
    const StoreState& store = ctx.stream.stores[i];
    if (!ctx.Field()) {
      // In frame decoding PicNum equals FrameNumWrap, and only a frame with both fields still
      // marked short-term can be named.
      if (i != ctx.current && store.shortTerm == kFrame && store.frameNumWrap == picNum) {
        return {i, kFrame};
      }
      continue;
    }
    for (const uint8_t parity : kParities) {
      // The field being decoded cannot refer to itself, but the first field of the same frame may
      // be found.
      if ((store.shortTerm & parity) && !(i == ctx.current && parity == ctx.structure) &&
          FieldNumber(ctx, store.frameNumWrap, parity) == picNum) {
        return {i, parity};
      }
    }
  }
  return {};
}

// The long-term counterpart of FindShortTerm: a frame is named by its index itself, a field by the
// doubled number. Index 3 is thus 7 for the field of the current parity and 6 for the other.
Found FindLongTerm(const H264ThreadCtx& ctx, int32_t longTermPicNum) {
  for (int i = 0; i < ctx.storeCount; ++i) {
    const StoreState& store = ctx.stream.stores[i];
    if (!ctx.Field()) {
      if (i != ctx.current && store.longTerm == kFrame &&
          store.longTermFrameIdx == longTermPicNum) {
        return {i, kFrame};
      }
      continue;
    }
    for (const uint8_t parity : kParities) {
      if ((store.longTerm & parity) && !(i == ctx.current && parity == ctx.structure) &&
          FieldNumber(ctx, store.longTermFrameIdx, parity) == longTermPicNum) {
        return {i, parity};
      }
    }
  }
  return {};
}

H264RefListEntry EntryOf(const H264ThreadCtx& ctx, int store, uint8_t structure) {
  const StoreState& state = ctx.stream.stores[store];
  H264RefListEntry entry;
  entry.store = static_cast<int16_t>(store);
  entry.structure = structure;
  // This flag also selects the number that goes into picNum: the long-term index or FrameNumWrap,
  // which must be up to date by then.
  entry.longTerm = (state.longTerm & structure) != 0;
  entry.gap = state.gap;
  if (structure == kFrame) {
    entry.poc = state.FramePoc();
    entry.picNum = entry.longTerm ? state.longTermFrameIdx : state.frameNumWrap;
  } else {
    entry.poc = state.poc[structure == kTopField ? 0 : 1];
    entry.picNum =
        FieldNumber(ctx, entry.longTerm ? state.longTermFrameIdx : state.frameNumWrap, structure);
  }
  return entry;
}

// The order count of a reference entry: of its fields that are marked, as `marks` gives them.
int32_t EntryPoc(const StoreState& store, uint8_t marks) {
  // A frame with a single marked field is ordered by that field's count alone; with both marked,
  // the smaller count decides.
  if (marks == kTopField) return store.poc[0];
  if (marks == kBottomField) return store.poc[1];
  return std::min(store.poc[0], store.poc[1]);
}

// 8.2.4.2.5: fields alternately from the frames, the current parity first.
int AlternateFields(const H264ThreadCtx& ctx, const int* frames, int count, bool longTerm,
                    H264RefListEntry* out) {
  // kFrame has both parity bits set, so the exclusive or turns one parity into the other.
  const uint8_t same = ctx.structure, opposite = static_cast<uint8_t>(ctx.structure ^ kFrame);
  int size = 0, nextSame = 0, nextOpposite = 0;
  const auto marked = [&](int store, uint8_t parity) {
    const StoreState& state = ctx.stream.stores[store];
    return ((longTerm ? state.longTerm : state.shortTerm) & parity) != 0;
  };
  bool wantSame = true;
  // Each parity has its own cursor over the same frame order and skips frames whose field is not
  // marked; when one parity runs out, the rest of the other follows in order. For a current top
  // field and frames A, B, C, where B has only its top field marked, the result is A top, A
  // bottom, B top, C bottom, C top.
  for (;;) {
    while (nextSame < count && !marked(frames[nextSame], same)) ++nextSame;
    while (nextOpposite < count && !marked(frames[nextOpposite], opposite)) ++nextOpposite;
    if (nextSame >= count && nextOpposite >= count) break;
    if ((wantSame && nextSame < count) || nextOpposite >= count) {
      out[size++] = EntryOf(ctx, frames[nextSame++], same);
    } else {
      out[size++] = EntryOf(ctx, frames[nextOpposite++], opposite);
    }
    wantSame = !wantSame;
  }
  return size;
}

// FrameNumOffset of 8.2.1.2 and 8.2.1.3 for a picture that is not an IDR picture. The state holds
// prevFrameNumOffset and prevFrameNum already as 0 after an operation 5.
int32_t FrameNumOffset(const H264ThreadCtx& ctx, int32_t frameNum) {
  const PocState& state = ctx.stream.poc;
  // A frame_num lower than the previous one means that it wrapped: with MaxFrameNum 16, an offset
  // of 32 and frame_num going from 15 to 0, the offset becomes 48.
  return state.prevFrameNum > frameNum ? WrappingAdd(state.prevFrameNumOffset, MaxFrameNum(ctx))
                                       : state.prevFrameNumOffset;
}

// The zero defaults are already the result for an IDR picture of order count type 2.
struct FieldCounts {
  int32_t top = 0, bottom = 0;
};

// TopFieldOrderCnt and BottomFieldOrderCnt of order count types 1 (8.2.1.2) and 2 (8.2.1.3).
FieldCounts CountsFromFrameNum(const H264Sps& sps, int32_t frameNumOffset, int32_t frameNum,
                               bool reference, bool idr, bool field, const int32_t (&deltaPoc)[2]) {
  FieldCounts counts;
  if (sps.pocType == 2) {
    if (!idr) {
      // Type 2 makes output order follow decoding order: offset 16 and frame_num 3 give 38 for a
      // reference picture and 37 for a non-reference one. The wrapping helpers stand in for plain
      // signed arithmetic, whose overflow would be undefined.
      counts.top = WrappingMultiply(2, WrappingAdd(frameNumOffset, frameNum));
      if (!reference) counts.top = WrappingSubtract(counts.top, 1);
    }
    counts.bottom = counts.top;
    return counts;
  }
  // An empty cycle forces 0 here, which skips the block below and with it the division by the
  // cycle length.
  int32_t absFrameNum = sps.numRefFramesInPocCycle != 0 ? WrappingAdd(frameNumOffset, frameNum) : 0;
  if (!reference && absFrameNum > 0) --absFrameNum;
  int32_t expected = 0;
  if (absFrameNum > 0) {
    int32_t deltaInCycle = 0;
    for (uint32_t i = 0; i < sps.numRefFramesInPocCycle; ++i) {
      deltaInCycle = WrappingAdd(deltaInCycle, sps.offsetForRefFrame[i]);
    }
    const auto cycle = static_cast<int32_t>(sps.numRefFramesInPocCycle);
    // Whole cycles first, then the offsets of the started one. With offsets 2 and 4 and
    // absFrameNum 5, two whole cycles give 12 and the first offset of the third makes it 14.
    expected = WrappingMultiply((absFrameNum - 1) / cycle, deltaInCycle);
    for (int32_t i = 0; i <= (absFrameNum - 1) % cycle; ++i) {
      expected = WrappingAdd(expected, sps.offsetForRefFrame[i]);
    }
  }
  if (!reference) expected = WrappingAdd(expected, sps.offsetForNonRefPic);
  counts.top = WrappingAdd(expected, deltaPoc[0]);
  // A field uses only deltaPoc[0]. In a frame the bottom count builds on the top one, which
  // already contains deltaPoc[0], and adds deltaPoc[1].
  counts.bottom =
      field ? WrappingAdd(WrappingAdd(expected, sps.offsetForTopToBottomField), deltaPoc[0])
            : WrappingAdd(WrappingAdd(counts.top, sps.offsetForTopToBottomField), deltaPoc[1]);
  return counts;
}

// The order count state of 8.2.1 that the current picture leaves for the next one.
void AdvancePocState(H264ThreadCtx& ctx, const SliceHeader& header, bool hadMmco5) {
  PocState& poc = ctx.stream.poc;
  if (ctx.active.sps->pocType == 0) {
    // With type 0 only a reference picture becomes the base for the next lsb comparison; a
    // non-reference picture leaves the previous values in place.
    if (ctx.pictureRefIdc != 0) {
      poc.prevPocMsb = hadMmco5 ? 0 : ctx.pocMsb;
      // After an operation 5 the top count has already been rebased by the caller, and that
      // rebased value is what the next picture's lsb is compared with.
      poc.prevPocLsb = hadMmco5 ? (ctx.structure == kBottomField ? 0 : ctx.currentPoc[0])
                                : static_cast<int32_t>(header.pocLsb);
    }
  } else {
    poc.prevFrameNumOffset = hadMmco5 ? 0 : ctx.frameNumOffset;
  }
  poc.prevFrameNum = hadMmco5 ? 0 : static_cast<int32_t>(ctx.frameNum);
}

// 8.2.5.4.3 and 8.2.5.4.6: LongTermFrameIdx `idx` leaves whatever holds it but the frame
// `keep`, and only its long-term fields go, a short-term field of the same frame stays.
void UnmarkLongTermIndex(H264ThreadCtx& ctx, int32_t idx, int keep) {
  for (int i = 0; i < ctx.storeCount; ++i) {
    StoreState& other = ctx.stream.stores[i];
    // `keep` is the frame that is about to receive the index. When its two fields become long-term
    // one after the other, the second must not strip the first of the index they share.
    if (i != keep && other.longTerm && other.longTermFrameIdx == idx) Unmark(other, other.longTerm);
  }
}

// What the operations of a picture did to the picture itself.
struct MarkingOutcome {
  // Keeps the picture from being marked short-term as well once the operations are done.
  bool markedLongTerm = false;
  // Makes the caller rebase the order counts and treat the picture as frame_num 0.
  bool hadMmco5 = false;
};

// One memory_management_control_operation of 8.2.5.4. False for one that names nothing it can do.
bool ApplyOperation(H264ThreadCtx& ctx, const H264MmcoOp& operation, int32_t currPicNum,
                    MarkingOutcome& outcome) {
  StoreState& current = ctx.stream.stores[ctx.current];
  const uint8_t self = ctx.structure;
  // With currPicNum 10 and a coded difference of 2, this names picture 7. The cap at 2^30 keeps
  // the subtraction within 32 bits whatever the stream codes, and such a number matches no
  // picture.
  const int32_t picNumX =
      currPicNum -
      static_cast<int32_t>(std::min<uint32_t>(operation.differenceOfPicNumsMinus1, 1u << 30)) - 1;
  switch (operation.op) {
    case 1: {
      const Found found = FindShortTerm(ctx, picNumX);
      if (found.store >= 0) {
        StoreState& target = ctx.stream.stores[found.store];
        // Only the short-term bit is cleared, directly and not through Unmark, so the long-term
        // state of the other field is not touched.
        target.shortTerm &= static_cast<uint8_t>(~found.structure);
      }
      break;
    }
    case 2: {
      const Found found = FindLongTerm(ctx, static_cast<int32_t>(operation.longTermPicNum));
      if (found.store >= 0) Unmark(ctx.stream.stores[found.store], found.structure);
      break;
    }
    case 3: {
      const Found found = FindShortTerm(ctx, picNumX);
      if (found.store < 0) break;
      const auto idx = static_cast<int32_t>(operation.longTermFrameIdx);
      // The index is taken from other frames before the target gets it, so that two frames never
      // share one after this operation.
      UnmarkLongTermIndex(ctx, idx, found.store);
      StoreState& target = ctx.stream.stores[found.store];
      // A store has one index for both fields, so a field that is long-term under another index
      // has to lose its mark before the index is overwritten.
      if (target.longTerm && target.longTermFrameIdx != idx) Unmark(target, target.longTerm);
      // The found field moves from one mask to the other; its partner stays short-term until an
      // operation names it too.
      target.shortTerm &= static_cast<uint8_t>(~found.structure);
      target.longTerm |= found.structure;
      target.longTermFrameIdx = idx;
      break;
    }
    case 4: {
      // A coded 2 allows indices 0 and 1. A coded 0 gives -1, and since long-term indices start at
      // 0, all long-term marks then go.
      ctx.stream.maxLongTermFrameIdx = static_cast<int32_t>(operation.maxLongTermFrameIdxPlus1) - 1;
      for (int i = 0; i < ctx.storeCount; ++i) {
        StoreState& store = ctx.stream.stores[i];
        if (store.longTerm && store.longTermFrameIdx > ctx.stream.maxLongTermFrameIdx) {
          Unmark(store, store.longTerm);
        }
      }
      break;
    }
    case 5:
      for (int i = 0; i < ctx.storeCount; ++i) {
        // The current picture is left out here; its order counts and frame_num are reset by the
        // caller after the last operation.
        if (i != ctx.current) Unmark(ctx.stream.stores[i]);
      }
      ctx.stream.maxLongTermFrameIdx = -1;
      outcome.hadMmco5 = true;
      break;
    case 6: {
      const auto idx = static_cast<int32_t>(operation.longTermFrameIdx);
      UnmarkLongTermIndex(ctx, idx, ctx.current);
      // The first field of this frame may already be long-term under another index, and the frame
      // can hold only one.
      if (current.longTerm && current.longTermFrameIdx != idx) Unmark(current, current.longTerm);
      current.longTerm |= self;
      current.longTermFrameIdx = idx;
      outcome.markedLongTerm = true;
      break;
    }
    default:
      // Only an operation number outside 1 to 6 fails. One whose picture is not found changes
      // nothing and still returns true.
      return false;
  }
  return true;
}

// 8.2.4.2: the initial lists of a P or B slice, whole: they are cut to their active sizes only
// after the list-1 exchange of 8.2.4.2.3.
void H264Dec_InitRefPicLists(const H264ThreadCtx& ctx,
                             H264RefListEntry (&initial)[2][2 * kMaxStores], int (&sizes)[2]) {
  const SliceHeader& header = ctx.header;
  const bool field = ctx.Field();
  const StoreState* states = ctx.stream.stores;
  // Frames, or in field decoding frames with at least one marked field, the current one too.
  int shortTerm[kMaxStores], longTerm[kMaxStores];
  int shortCount = 0, longCount = 0;
  for (int i = 0; i < ctx.storeCount; ++i) {
    const StoreState& store = states[i];
    // In field decoding the current frame stays in, because its first field can be a reference for
    // the second.
    if (!field && i == ctx.current) continue;
    if (field ? store.shortTerm != 0 : store.shortTerm == kFrame) shortTerm[shortCount++] = i;
    if (field ? store.longTerm != 0 : store.longTerm == kFrame) longTerm[longCount++] = i;
  }
  std::sort(longTerm, longTerm + longCount,
            [&](int a, int b) { return states[a].longTermFrameIdx < states[b].longTermFrameIdx; });
  // Appends at the end of what the list holds. In field decoding the short-term and the long-term
  // group each start their alternation afresh with the current parity.
  const auto append = [&](int list, const int* frames, int count, bool isLong) {
    if (field) {
      sizes[list] += AlternateFields(ctx, frames, count, isLong, initial[list] + sizes[list]);
    } else {
      for (int i = 0; i < count; ++i)
        initial[list][sizes[list]++] = EntryOf(ctx, frames[i], kFrame);
    }
  };
  if (header.type == SliceType::kP) {
    // Highest FrameNumWrap first, so the most recently decoded frames get the smallest indices.
    std::sort(shortTerm, shortTerm + shortCount,
              [&](int a, int b) { return states[a].frameNumWrap > states[b].frameNumWrap; });
    append(0, shortTerm, shortCount, false);
    append(0, longTerm, longCount, true);
  } else {
    // 8.2.4.2.3 and 8.2.4.2.4, without the frames that a gap made when they carry no order count.
    const int32_t poc = ctx.Poc();
    // For a current count of 8 and references at 2, 4, 12 and 16, list 0 becomes 4, 2, 12, 16 and
    // list 1 becomes 12, 16, 4, 2. A count equal to the current one belongs to `before`.
    int before[kMaxStores], after[kMaxStores];
    int beforeCount = 0, afterCount = 0;
    for (int i = 0; i < shortCount; ++i) {
      const StoreState& store = states[shortTerm[i]];
      if (store.gap && ctx.active.sps->pocType == 0) continue;
      (EntryPoc(store, store.shortTerm) <= poc ? before[beforeCount++] : after[afterCount++]) =
          shortTerm[i];
    }
    std::sort(before, before + beforeCount, [&](int a, int b) {
      return EntryPoc(states[a], states[a].shortTerm) > EntryPoc(states[b], states[b].shortTerm);
    });
    std::sort(after, after + afterCount, [&](int a, int b) {
      return EntryPoc(states[a], states[a].shortTerm) < EntryPoc(states[b], states[b].shortTerm);
    });
    int order0[kMaxStores], order1[kMaxStores];
    std::copy(before, before + beforeCount, order0);
    std::copy(after, after + afterCount, order0 + beforeCount);
    std::copy(after, after + afterCount, order1);
    std::copy(before, before + beforeCount, order1 + afterCount);
    append(0, order0, beforeCount + afterCount, false);
    append(1, order1, beforeCount + afterCount, false);
    append(0, longTerm, longCount, true);
    append(1, longTerm, longCount, true);
    const auto same = [](const H264RefListEntry& a, const H264RefListEntry& b) {
      return a.store == b.store && a.structure == b.structure;
    };
    // Without references on both sides the two lists come out alike, and list 1 then gets its
    // first two entries exchanged: 4, 2 becomes 2, 4. Lists of different lengths compare as
    // unequal.
    if (sizes[1] > 1 &&
        std::equal(initial[0], initial[0] + sizes[0], initial[1], initial[1] + sizes[1], same)) {
      std::swap(initial[1][0], initial[1][1]);
    }
  }
}

// ref_pic_list_modification() of one list (8.2.4.3) on the list as the initial list leaves it.
// False refuses the slice.
bool ModifyList(H264ThreadCtx& ctx, int list) {
  const bool field = ctx.Field();
  const auto active = static_cast<int>(ctx.header.numRefIdxActive[list]);
  H264RefListEntry* entries = ctx.lists[list];
  // Field picture numbers are doubled frame numbers plus a parity bit, so their range is twice as
  // large.
  const int32_t maxPicNum = field ? 2 * MaxFrameNum(ctx) : MaxFrameNum(ctx);
  const int32_t currPicNum =
      field ? 2 * static_cast<int32_t>(ctx.frameNum) + 1 : static_cast<int32_t>(ctx.frameNum);
  // Carries over from one short-term command to the next, since each codes a difference to the
  // picture number before it; long-term commands leave it alone.
  int32_t picNumPred = currPicNum;
  for (uint32_t k = 0; k < ctx.header.modificationCount[list]; ++k) {
    const ListModification& command = ctx.header.modifications[list][k];
    Found found;
    if (command.idc < 2) {
      // Computed in 64 bits, so that adding 1 to the largest coded value does not wrap to 0 and
      // slip past the range check.
      const int64_t difference = int64_t{command.value} + 1;
      if (difference > maxPicNum) return false;
      int32_t noWrap = command.idc == 0 ? picNumPred - static_cast<int32_t>(difference)
                                        : picNumPred + static_cast<int32_t>(difference);
      // One correction is enough, because the difference is at most maxPicNum and the prediction
      // lies within 0 to maxPicNum - 1.
      if (noWrap < 0) noWrap += maxPicNum;
      if (noWrap >= maxPicNum) noWrap -= maxPicNum;
      picNumPred = noWrap;
      // Numbers above the current one belong to pictures from before the wrap. With maxPicNum 16,
      // currPicNum 3 and a difference of -5, noWrap becomes 14 and the search is for -2, the
      // store's FrameNumWrap.
      found = FindShortTerm(ctx, noWrap > currPicNum ? noWrap - maxPicNum : noWrap);
    } else {
      found = FindLongTerm(ctx, static_cast<int32_t>(command.value));
    }
    // A picture that was lost leaves its place empty, like an unfilled entry.
    const H264RefListEntry entry =
        found.store < 0 ? H264RefListEntry{} : EntryOf(ctx, found.store, found.structure);
    // 8.2.4.3.1: insert at index k, then drop the later copy of the same picture.
    for (int i = active; i > static_cast<int>(k); --i) entries[i] = entries[i - 1];
    // For this moment the list is one entry longer than its active size, which is why 33 places
    // are needed for 32 active entries.
    entries[k] = entry;
    int next = static_cast<int>(k) + 1;
    // Inserting C at index 0 of A, B, C gives C, A, B, C, and dropping the later copy leaves C, A,
    // B. If the picture was not in the list, nothing is dropped and the last entry ends up past
    // the active size, where the loop below clears it.
    for (int i = static_cast<int>(k) + 1; i <= active; ++i) {
      const H264RefListEntry& e = entries[i];
      if (!(e.store == entry.store && e.structure == entry.structure &&
            e.longTerm == entry.longTerm)) {
        entries[next++] = e;
      }
    }
    for (int i = active; i < 33; ++i) entries[i] = H264RefListEntry{};
  }
  return true;
}

}  // namespace

// Returns the lowest store that is neither held nor marked as a reference, or -1 when there is
// none, which the caller has to handle.
int H264Dec_GetFreeFrameStore(const H264ThreadCtx& ctx) {
  for (int i = 0; i < ctx.storeCount; ++i) {
    const StoreState& store = ctx.stream.stores[i];
    if (!store.held && store.Reference() == 0) return i;
  }
  return -1;
}

void H264Dec_ComputePoc(H264ThreadCtx& ctx, const SliceHeader& header) {
  const H264Sps& sps = *ctx.active.sps;
  const PocState& state = ctx.stream.poc;
  FieldCounts counts;
  if (sps.pocType == 0) {
    int32_t prevMsb = state.prevPocMsb, prevLsb = state.prevPocLsb;
    if (ctx.idr) prevMsb = prevLsb = 0;
    const int32_t maxLsb = 1 << sps.log2MaxPocLsb;
    const auto lsb = static_cast<int32_t>(header.pocLsb);
    int32_t msb = prevMsb;
    // A jump of half the range or more is taken as a wrap. With maxLsb 16, lsb 2 after 14 moves
    // msb up by 16 and gives 18 for a previous msb of 0; lsb 14 after 2 moves it down and gives
    // -2. A drop of exactly half counts as forward.
    if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2) {
      msb = WrappingAdd(prevMsb, maxLsb);
    } else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2) {
      msb = WrappingSubtract(prevMsb, maxLsb);
    }
    counts.top = WrappingAdd(msb, lsb);
    counts.bottom = ctx.Field() ? counts.top : WrappingAdd(counts.top, header.deltaPocBottom);
    ctx.pocMsb = msb;
  } else {
    const auto frameNum = static_cast<int32_t>(header.frameNum);
    ctx.frameNumOffset = ctx.idr ? 0 : FrameNumOffset(ctx, frameNum);
    counts = CountsFromFrameNum(sps, ctx.frameNumOffset, frameNum, ctx.nalRefIdc != 0, ctx.idr,
                                ctx.Field(), header.deltaPoc);
  }
  // A field writes only the count of its own parity, so the second field of a frame keeps what the
  // first one stored.
  if (ctx.structure != kBottomField) ctx.currentPoc[0] = counts.top;
  if (ctx.structure != kTopField) ctx.currentPoc[1] = counts.bottom;
}

bool H264Dec_FillFrameNumGap(H264ThreadCtx& ctx, const SliceHeader& header) {
  if (ctx.idr || !ctx.stream.havePrevRef) return true;
  const int32_t maxFrameNum = MaxFrameNum(ctx);
  const int32_t prev = ctx.stream.prevRefFrameNum;
  const auto frameNum = static_cast<int32_t>(header.frameNum);
  // The same frame_num as the previous reference or its successor, modulo the maximum, is no gap:
  // 15 is properly followed by 0 when the maximum is 16.
  if (frameNum == prev || frameNum == (prev + 1) % maxFrameNum) return true;
  if (!ctx.active.sps->gapsAllowed) {
    // The picture is refused, but the stream goes on from it as if the gap had been filled: the
    // next picture neither sees the gap again nor counts its order from before it.
    H264Dec_ComputePoc(ctx, header);
    // Relies on the call above, which leaves in ctx the msb or the frame_num offset that is stored
    // here.
    AdvancePocState(ctx, header, /*hadMmco5=*/false);
    // A non-reference picture does not use up its frame_num, so the value before it is recorded:
    // the next picture may carry the same frame_num without showing a gap.
    ctx.stream.prevRefFrameNum =
        ctx.pictureRefIdc != 0 ? frameNum : (frameNum + maxFrameNum - 1) % maxFrameNum;
    return false;
  }
  const H264Sps& sps = *ctx.active.sps;
  PocState& poc = ctx.stream.poc;
  // The gap frames may take stores that pictures still in flight read.
  if (ctx.link) SettleStores(ctx);
  // With a maximum of 16, a previous 14 and a current 2, this creates frames 15, 0 and 1. Each
  // goes through the sliding window like a decoded reference frame.
  for (int32_t missing = (prev + 1) % maxFrameNum; missing != frameNum;
       missing = (missing + 1) % maxFrameNum) {
    const uint32_t savedFrameNum = ctx.frameNum;
    // FrameNumWrap is worked out relative to ctx.frameNum, so the missing number stands there
    // while room is made, and the real one returns before the failure exit.
    ctx.frameNum = static_cast<uint32_t>(missing);
    UpdateFrameNumWrap(ctx);
    MakeRoom(ctx, ctx.current);
    const int store = H264Dec_GetFreeFrameStore(ctx);
    ctx.frameNum = savedFrameNum;
    if (store < 0) return false;
    StoreState& state = ctx.stream.stores[store];
    state = StoreState{};
    state.frameNum = missing;
    state.shortTerm = state.decoded = kFrame;
    state.gap = true;
    // A frame with this frame_num and nal_ref_idc 1; under type 0 it has no order count.
    if (sps.pocType != 0) {
      // Compares with the prevFrameNum of the frame before, so the state may advance only after
      // this, as it does below.
      const int32_t offset = FrameNumOffset(ctx, missing);
      const FieldCounts counts =
          CountsFromFrameNum(sps, offset, missing, /*reference=*/true, /*idr=*/false,
                             /*field=*/false, /*deltaPoc=*/{0, 0});
      state.poc[0] = counts.top;
      state.poc[1] = counts.bottom;
      poc.prevFrameNumOffset = offset;
    }
    poc.prevFrameNum = missing;
    ctx.stream.prevRefFrameNum = missing;
  }
  if (ctx.link) SettleStores(ctx);
  return true;
}

bool H264Dec_MarkReferencePictures(H264ThreadCtx& ctx) {
  StreamState& stream = ctx.stream;
  StoreState& current = stream.stores[ctx.current];
  const SliceHeader& header = ctx.firstHeader;
  const uint8_t self = ctx.structure;
  // The second field of a frame whose first field is a reference joins it.
  const bool secondOfPair = ctx.Field() && (current.Reference() & (self ^ kFrame)) != 0;
  MarkingOutcome outcome;
  bool ok = true;
  if (ctx.pictureRefIdc != 0) {
    // The operations and the sliding window both go by FrameNumWrap, so it is refreshed for this
    // picture first.
    UpdateFrameNumWrap(ctx);
    const int32_t currPicNum = ctx.Field() ? 2 * static_cast<int32_t>(ctx.frameNum) + 1
                                           : static_cast<int32_t>(ctx.frameNum);
    if (ctx.pictureIdr) {
      for (int i = 0; i < ctx.storeCount; ++i) {
        if (i != ctx.current) Unmark(stream.stores[i]);
      }
      // A long-term IDR picture takes index 0, which also becomes the highest index allowed;
      // otherwise no long-term index is allowed until an operation 4 raises the limit.
      if (header.longTermReference) {
        current.longTerm |= self;
        current.longTermFrameIdx = 0;
        stream.maxLongTermFrameIdx = 0;
        outcome.markedLongTerm = true;
      } else {
        stream.maxLongTermFrameIdx = -1;
      }
    } else if (header.adaptiveMarking) {
      for (uint32_t k = 0; k < header.markingCount; ++k) {
        // A failed operation does not stop the later ones; it only makes the final result false.
        ok &= ApplyOperation(ctx, header.marking[k], currPicNum, outcome);
      }
    }
    // The sliding window of 8.2.5.3. After adaptive marking it only keeps a stream that breaks
    // max_num_ref_frames within the stores; a picture marked long-term counts too.
    if (!secondOfPair) MakeRoom(ctx, ctx.current);
    if (!outcome.markedLongTerm) current.shortTerm |= self;
  }
  if (outcome.hadMmco5) {
    // Taken once before either count changes, so both fields move by the same amount: with 20
    // here, counts of 20 and 21 become 0 and 1.
    const int32_t temp = ctx.Poc();
    if (self != kBottomField) ctx.currentPoc[0] = WrappingSubtract(ctx.currentPoc[0], temp);
    if (self != kTopField) ctx.currentPoc[1] = WrappingSubtract(ctx.currentPoc[1], temp);
    current.poc[0] = ctx.currentPoc[0];
    current.poc[1] = ctx.currentPoc[1];
    // Later pictures see it as frame_num 0 (7.4.3).
    current.frameNum = 0;
  }
  // Has to come after the rebasing above, because after an operation 5 it stores the rebased top
  // count.
  AdvancePocState(ctx, header, outcome.hadMmco5);
  if (ctx.pictureRefIdc != 0) {
    stream.prevRefFrameNum = outcome.hadMmco5 ? 0 : static_cast<int32_t>(ctx.frameNum);
    stream.havePrevRef = true;
  }
  return ok;
}

bool BuildRefLists(H264ThreadCtx& ctx) {
  const SliceHeader& header = ctx.header;
  UpdateFrameNumWrap(ctx);
  H264RefListEntry initial[2][2 * kMaxStores];
  // These must start at 0, since the list initialisation adds to them and writes from there.
  int sizes[2] = {0, 0};
  H264Dec_InitRefPicLists(ctx, initial, sizes);
  for (int list = 0; list < header.Lists(); ++list) {
    const auto active = static_cast<int>(header.numRefIdxActive[list]);
    H264RefListEntry* entries = ctx.lists[list];
    for (int i = 0; i < 33; ++i) {
      // Places beyond the active size or the available references are emptied, so entries of an
      // earlier slice do not survive.
      entries[i] = i < std::min(active, sizes[list]) ? initial[list][i] : H264RefListEntry{};
    }
    // A refused modification ends the build at once, and the lists are then not complete.
    if (!ModifyList(ctx, list)) return false;
  }
  return true;
}

}  // namespace zorik::h264
