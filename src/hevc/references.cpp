// The decoded-picture buffer: picture buffers, the reference picture set (H.265 8.3.2) and the
// reference picture lists (8.3.4).
#include "hevc/stages.h"

namespace zorik::hevc {
namespace {

// Manages the picture buffers around each decoded picture. HevcDec_NewPicture claims a free
// buffer, HevcDec_ApplyRps sorts the stored pictures into five sets and updates their marks,
// HevcDec_BuildRefLists turns the sets into a slice's index lists, and HevcDec_DpbRelease gives
// the holds back. A buffer can be claimed once both its flags and its user count are zero. The
// enum values index rpsLists, and the marking step relies on the two long-term sets coming last.
enum RpsList { kStCurrBefore, kStCurrAfter, kStFoll, kLtCurr, kLtFoll };

bool InUse(const HevcPicture& picture) { return picture.flags.load() != 0; }

bool Listed(const HevcInstance& in, const HevcPicture* picture) {
  for (const HevcRefList& list : in.rpsLists) {
    for (int i = 0; i < list.count; ++i) {
      if (list.pic[i] == picture) return true;
    }
  }
  return false;
}

int Append(HevcRefList& list, HevcPicture* picture) {
  if (list.count >= kMaxRefs) return kSyntaxError;
  list.pic[list.count] = picture;
  list.poc[list.count] = picture->poc;
  list.isLongTerm[list.count] = 0;
  ++list.count;
  return kOk;
}

}  // namespace

// The scan goes on after a free buffer is found, so that a picture order count already present in
// the same sequence is still rejected in layer 0.
int HevcDec_NewPicture(HevcInstance& in) {
  HevcPicture* free = nullptr;
  for (int i = 0; i < in.dpbSize; ++i) {
    HevcPicture* picture = in.dpb[i];
    if (!InUse(*picture)) {
      if (!free && picture->users.load() == 0) free = picture;
      continue;
    }
    if (in.nuhLayerId == 0 && picture->pocSequence == in.seq->pocSequence &&
        picture->poc == in.picOrderCnt) {
      return kSyntaxError;
    }
  }
  if (!free) return kMissing;
  free->poc = in.picOrderCnt;
  free->pocSequence = in.seq->pocSequence;
  free->flags.fetch_or(kShortTermRef | kBeingDecoded);
  free->progress.store(0);
  const int ctbs = in.sps.sizeInCtbs;
  // Every CTB points at slice 0's lists until DecodeCtu sets its entry, so that no pointer from
  // the buffer's last use remains.
  for (int i = 0; i < ctbs; ++i) free->ctbSliceRefs[i] = &free->sliceRefs[0];
  in.currentPicture = free;
  in.sliceIndex = -1;
  return kOk;
}

int HevcDec_ApplyRps(HevcInstance& in) {
  const HevcSliceHeader& sh = in.sliceHeader;
  for (HevcRefList& list : in.rpsLists) list.count = 0;
  const int lsbMask = (1 << in.sps.log2MaxPocLsb) - 1;
  auto candidate = [&](const HevcPicture* picture) {
    return picture != in.currentPicture && InUse(*picture) &&
           (picture->flags.load() & (kShortTermRef | kLongTermRef)) &&
           picture->pocSequence == in.seq->pocSequence;
  };
  // Long-term entries go first: a picture chosen here may still carry its short-term mark, and
  // only Listed keeps the search below from taking it again.
  for (int i = 0; i < sh.numLongTerm; ++i) {
    HevcPicture* found = nullptr;
    for (int k = 0; k < in.dpbSize && !found; ++k) {
      HevcPicture* picture = in.dpb[k];
      if (!candidate(picture)) continue;
      // Without the high bits only the low ones are compared: with log2MaxPocLsb 4 the mask is 15,
      // so a picture at 35 matches entry 3.
      const int32_t poc = sh.ltHasMsb[i] ? picture->poc : picture->poc & lsbMask;
      if (poc == sh.ltPoc[i]) found = picture;
    }
    const RpsList target = sh.ltUsedByCurrPic[i] ? kLtCurr : kLtFoll;
    if (!found) {
      // A missing picture is an error only if the current picture predicts from it; one kept for
      // later pictures may be absent. The marks are still untouched at this point.
      if (target == kLtCurr) return kMissing;
      continue;
    }
    // Entries that name one picture twice list it once.
    if (Listed(in, found)) continue;
    if (Append(in.rpsLists[target], found) != kOk) return kSyntaxError;
  }
  if (sh.stRps) {
    const HevcStRps& rps = *sh.stRps;
    for (int i = 0; i < rps.numDeltaPocs; ++i) {
      const int32_t poc = WrappingAdd(in.picOrderCnt, rps.deltaPoc[i]);
      HevcPicture* found = nullptr;
      for (int k = 0; k < in.dpbSize && !found; ++k) {
        HevcPicture* picture = in.dpb[k];
        if (candidate(picture) && (picture->flags.load() & kShortTermRef) && picture->poc == poc &&
            !Listed(in, picture)) {
          found = picture;
        }
      }
      const RpsList target = !rps.usedByCurrPic[i]     ? kStFoll
                             : i < rps.numNegativePics ? kStCurrBefore
                                                       : kStCurrAfter;
      if (!found) {
        if (target == kStFoll) continue;
        return kMissing;
      }
      if (Append(in.rpsLists[target], found) != kOk) return kSyntaxError;
    }
  }
  // Marking: the listed pictures keep their buffers, every other one is released.
  for (int k = 0; k < in.dpbSize; ++k) {
    HevcPicture* picture = in.dpb[k];
    if (picture == in.currentPicture || !InUse(*picture)) continue;
    uint32_t mark = 0;
    for (int list = 0; list < 5; ++list) {
      for (int i = 0; i < in.rpsLists[list].count; ++i) {
        if (in.rpsLists[list].pic[i] == picture) {
          mark = list >= kLtCurr ? kLongTermRef : kShortTermRef;
        }
      }
    }
    // Other frame threads clear the being-decoded bit meanwhile, so only the marks change, and a
    // kept picture never looks free on the way.
    if (mark) picture->flags.fetch_or(mark);
    // Clears the marks the picture did not earn: the short-term bit for a long-term one, both for
    // an unlisted one. Pictures of another sequence are never listed, so they lose their marks
    // here.
    picture->flags.fetch_and(~((kShortTermRef | kLongTermRef) & ~mark));
  }
  for (int i = 0; i < in.rpsLists[kLtCurr].count; ++i) in.rpsLists[kLtCurr].isLongTerm[i] = 1;
  // The pictures this one predicts from keep their buffers until it is delivered.
  for (const RpsList list : {kStCurrBefore, kStCurrAfter, kLtCurr}) {
    for (int i = 0; i < in.rpsLists[list].count; ++i) {
      HevcPicture* picture = in.rpsLists[list].pic[i];
      // Balanced by HevcDec_DpbRelease; meanwhile HevcDec_NewPicture passes over the buffer even
      // if its flags are cleared.
      picture->users.fetch_add(1);
      in.held[in.heldCount++] = picture;
    }
  }
  return kOk;
}

int HevcDec_BuildRefLists(HevcInstance& in) {
  const HevcSliceHeader& sh = in.sliceHeader;
  HevcPicture& picture = *in.currentPicture;
  if (in.sliceIndex >= kMaxSlicesPerPicture) return kSyntaxError;
  HevcSliceRefs& refs = picture.sliceRefs[in.sliceIndex];
  in.currentSliceRefs = &refs;
  const int total = in.rpsLists[kStCurrBefore].count + in.rpsLists[kStCurrAfter].count +
                    in.rpsLists[kLtCurr].count;
  // With no reference at all, the filling loop below would never advance.
  if (total == 0) return kSyntaxError;
  for (int x = 0; x < (sh.sliceType == 0 ? 2 : 1); ++x) {
    const int n = sh.numRefIdxActive[x];
    HevcRefList temp{};
    const RpsList order[3] = {x == 0 ? kStCurrBefore : kStCurrAfter,
                              x == 0 ? kStCurrAfter : kStCurrBefore, kLtCurr};
    // The sets are repeated until every index is covered: one picture A before and one B after,
    // with n = 4, give A B A B for list 0 and B A B A for list 1.
    while (temp.count < std::max(n, total) && temp.count < kMaxRefs) {
      for (const RpsList source : order) {
        const HevcRefList& list = in.rpsLists[source];
        for (int i = 0; i < list.count && temp.count < kMaxRefs; ++i) {
          temp.pic[temp.count] = list.pic[i];
          temp.poc[temp.count] = list.poc[i];
          temp.isLongTerm[temp.count] = source == kLtCurr;
          ++temp.count;
        }
      }
    }
    HevcRefList& out = refs.list[x];
    if (!sh.refPicListModification[x]) {
      out = temp;
      out.count = std::min(n, temp.count);
    } else {
      for (int i = 0; i < n; ++i) {
        const int entry = sh.listEntry[x][i];
        if (entry >= temp.count) return kSyntaxError;
        out.pic[i] = temp.pic[entry];
        out.poc[i] = temp.poc[entry];
        out.isLongTerm[i] = temp.isLongTerm[entry];
      }
      out.count = n;
    }
  }
  if (sh.sliceType != 0) refs.list[1].count = 0;
  return kOk;
}

void HevcDec_DpbRelease(HevcInstance& in) {
  if (in.currentPicture) in.currentPicture->flags.fetch_and(~uint32_t{kBeingDecoded});
  in.currentPicture = nullptr;
  for (int i = 0; i < in.heldCount; ++i) in.held[i]->users.fetch_sub(1);
  // With the count at zero, a second call drops no hold twice.
  in.heldCount = 0;
}

}  // namespace zorik::hevc
