#include "fuzz/syntax_mutator.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "fuzz/decode_calls.h"

namespace zorik::fuzz {
namespace {

constexpr uint32_t kInvalidUe = UINT32_MAX;

bool IsStartCode(const uint8_t* data, size_t size, size_t at) {
  return at + 3 <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1;
}

// The input without emulation prevention, and for each byte of that the offset it came from.
struct Unescaped {
  std::vector<uint8_t> bytes;
  std::vector<uint32_t> from;
};

Unescaped Unescape(const uint8_t* data, size_t size) {
  Unescaped out;
  out.bytes.reserve(size);
  out.from.reserve(size);
  int zeros = 0;
  for (size_t i = 0; i < size; ++i) {
    if (zeros >= 2 && data[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = data[i] == 0 ? zeros + 1 : 0;
    out.bytes.push_back(data[i]);
    out.from.push_back(static_cast<uint32_t>(i));
  }
  return out;
}

std::vector<uint8_t> Escape(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> out;
  out.reserve(bytes.size() + bytes.size() / 64 + 4);
  int zeros = 0;
  for (const uint8_t byte : bytes) {
    if (zeros >= 2 && byte <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    zeros = byte == 0 ? zeros + 1 : 0;
    out.push_back(byte);
  }
  return out;
}

// The payloads of the input's records, [begin, end) each, in order.
std::vector<std::pair<size_t, size_t>> Payloads(const uint8_t* data, size_t size) {
  std::vector<std::pair<size_t, size_t>> payloads;
  ForEachRecord(data, size, INT32_MAX,
                [&](uint8_t, uint8_t, const uint8_t* payload, size_t length) {
                  const auto begin = static_cast<size_t>(payload - data);
                  payloads.emplace_back(begin, begin + length);
                });
  return payloads;
}

const uint8_t* Find(const uint8_t* haystack, size_t size, const std::vector<uint8_t>& needle,
                    size_t length, size_t from) {
  const uint8_t* end = haystack + size;
  const auto* found = std::search(haystack + std::min(from, size), end, needle.begin(),
                                  needle.begin() + static_cast<ptrdiff_t>(length));
  return found == end ? nullptr : found;
}

class BitString {
 public:
  void Put(uint64_t value, int count) {
    while (count-- > 0) PutBit(value >> count & 1);
  }
  void PutBit(bool bit) {
    if (count_ % 8 == 0) bytes_.push_back(0);
    bytes_.back() |= bit << (7 - count_ % 8);
    ++count_;
  }
  // Bits [from, to) of `source`, zeros beyond its end.
  void Copy(const std::vector<uint8_t>& source, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      PutBit(i / 8 < source.size() && (source[i / 8] >> (7 - i % 8) & 1));
    }
  }
  void PutUe(uint64_t code) {
    if (code >= kInvalidUe) {  // 32 leading zeros
      Put(0, 32);
      Put(1, 1);
      Put(UINT32_MAX, 32);
      return;
    }
    const int width = std::bit_width(code + 1);
    Put(0, width - 1);
    Put(code + 1, width);
  }
  size_t Count() const { return count_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t count_ = 0;
};

bool Bit(const std::vector<uint8_t>& bytes, size_t at) {
  return at / 8 < bytes.size() && (bytes[at / 8] >> (7 - at % 8) & 1);
}

// The code number of an ue(v) or se(v) value, at most kInvalidUe.
uint64_t CodeNumber(const Element& element, int64_t value) {
  if (element.kind == SyntaxKind::kSe) value = value > 0 ? 2 * value - 1 : -2 * value;
  return static_cast<uint64_t>(std::clamp<int64_t>(value, 0, kInvalidUe));
}

void PutElement(BitString& out, const Element& element, int64_t value) {
  switch (element.kind) {
    case SyntaxKind::kBits:
    case SyntaxKind::kFlag:
      out.Put(static_cast<uint64_t>(value), static_cast<int>(element.length));
      break;
    case SyntaxKind::kUe:
    case SyntaxKind::kSe:
      out.PutUe(CodeNumber(element, value));
      break;
    case SyntaxKind::kAlign:
      break;
  }
}

// The bits that PutElement writes.
size_t CodeLength(const Element& element, int64_t value) {
  if (element.kind != SyntaxKind::kUe && element.kind != SyntaxKind::kSe) return element.length;
  const uint64_t code = CodeNumber(element, value);
  return code >= kInvalidUe ? 65 : 2 * std::bit_width(code + 1) - 1;
}

bool Changeable(const Element& element) {
  if (element.kind == SyntaxKind::kAlign || element.length == 0) return false;
  return element.kind != SyntaxKind::kUe || element.value != kInvalidUe;
}

// The elements that may change: those before the first alignment, as what follows one is
// arithmetic-coded data, or samples within it.
std::vector<size_t> HeaderElements(const Unit& unit) {
  std::vector<size_t> elements;
  for (size_t i = 0; i < unit.elements.size(); ++i) {
    if (unit.elements[i].kind == SyntaxKind::kAlign) break;
    if (Changeable(unit.elements[i])) elements.push_back(i);
  }
  return elements;
}

using Random = std::minstd_rand;

template <typename T, size_t N>
T OneOf(Random& random, const T (&values)[N]) {
  return values[random() % N];
}

template <typename T>
T OneOf(Random& random, const std::vector<T>& values) {
  return values[random() % values.size()];
}

// Counts of the tables that parsers fill, and the powers of two around them.
constexpr int64_t kCounts[] = {
    3,         7,   8,   15,  16,   17,   31,   32,    33,    63,      64,        65,
    127,       128, 255, 256, 1023, 1024, 4095, 65535, 65536, 1 << 20, INT32_MAX, int64_t{1} << 31,
    0xFFFFFFFE};

int64_t PickValue(const Element& element, Random& random) {
  const int64_t value = element.value;
  if (element.kind == SyntaxKind::kFlag || element.length == 1) return value ^ 1;
  if (element.kind == SyntaxKind::kBits) {
    const int n = static_cast<int>(element.length);
    const auto mask = static_cast<int64_t>((uint64_t{1} << n) - 1);
    const int64_t choices[] = {0,
                               1,
                               mask,
                               mask - 1,
                               value + 1,
                               value - 1,
                               value ^ (int64_t{1} << random() % n),
                               int64_t{1} << (n - 1),
                               static_cast<int64_t>(random()) & mask};
    return OneOf(random, choices) & mask;
  }
  if (element.kind == SyntaxKind::kUe) {
    const int64_t largest = element.ranged ? element.max : OneOf(random, kCounts);
    const int64_t choices[] = {
        0, 1, 2, largest, largest + 1,
        // Where one count serves two tables, as one of pictures of two kinds, half fills one.
        largest / 2, largest / 2 + 1, value + 1, std::max<int64_t>(value - 1, 0),
        OneOf(random, kCounts), OneOf(random, kCounts) - 1, kInvalidUe - 1, kInvalidUe,
        static_cast<int64_t>(random() % (std::min<int64_t>(largest, 64) + 2)),
        static_cast<int64_t>(random() ^ random() << 16) & 0xFFFFFFFF};
    return OneOf(random, choices);
  }
  const int64_t lowest = element.ranged ? element.min : -OneOf(random, kCounts);
  const int64_t largest = element.ranged ? element.max : OneOf(random, kCounts);
  const int64_t choices[] = {0,
                             1,
                             -1,
                             lowest,
                             largest,
                             lowest - 1,
                             largest + 1,
                             value + 1,
                             value - 1,
                             -value,
                             OneOf(random, kCounts),
                             -OneOf(random, kCounts),
                             INT32_MAX,
                             INT32_MIN + 1,
                             static_cast<int64_t>(random() % 129) - 64};
  return std::clamp<int64_t>(OneOf(random, choices), INT32_MIN + 1, INT32_MAX);
}

// Whether the n elements from `a` have the kinds and lengths of the n from `b`.
bool SameTurn(const std::vector<Element>& elements, size_t a, size_t b, size_t n) {
  if (std::max(a, b) + n > elements.size()) return false;
  for (size_t i = 0; i < n; ++i) {
    const Element& x = elements[a + i];
    const Element& y = elements[b + i];
    if (x.kind != y.kind || (x.kind == SyntaxKind::kBits && x.length != y.length)) return false;
  }
  return true;
}

// The most elements of one turn of a loop that the mutator looks for.
constexpr size_t kLongestTurn = 16;

// One turn of a loop, found by its repeats around an element, and the count read before it.
struct Loop {
  size_t first;  // the first element of the turn
  size_t turn;   // its number of elements
  std::optional<size_t> count;
};

Loop LoopAround(const std::vector<Element>& elements, size_t element) {
  Loop loop = {element, 1, {}};
  for (size_t n = 1; n <= kLongestTurn; ++n) {
    if (SameTurn(elements, element, element + n, n) ||
        (element >= n && SameTurn(elements, element - n, element, n))) {
      loop.turn = n;
      break;
    }
  }
  // The first turn: the count, where there is one, stands just before it.
  size_t start = element;
  while (start >= loop.turn && SameTurn(elements, start - loop.turn, start, loop.turn)) {
    start -= loop.turn;
  }
  if (start > 0) {
    const Element& count = elements[start - 1];
    const bool counts =
        count.kind == SyntaxKind::kUe || (count.kind == SyntaxKind::kBits && count.length > 1);
    if (counts && count.value >= 1 && count.value <= 256) loop.count = start - 1;
  }
  return loop;
}

// Whether the `n` turns of `turn` elements from `first` are alike.
bool TurnsAlike(const std::vector<Element>& elements, size_t first, size_t n, size_t turn) {
  size_t k = 1;
  while (k < n && SameTurn(elements, first, first + k * turn, turn)) ++k;
  return k == n;
}

// The most turns of a loop that one change writes in.
constexpr int64_t kLongestRepeat = 64;

// The loop that a count stands before: its first turn, and the elements of a turn.
struct CountedLoop {
  size_t first;
  size_t turn;
};

// Where an element counts the loop behind it, that loop: an ue(v) of n, 2 or more, then n turns
// alike. Where two counts stand together, the turns of the first come before those of the
// second, as with the long-term pictures of an HEVC slice, taken first from the SPS and then one
// by one.
std::optional<CountedLoop> LoopCountedBy(const std::vector<Element>& elements, size_t element) {
  const Element& count = elements[element];
  if (count.kind != SyntaxKind::kUe || count.value < 2 || count.value > 64) return {};
  const auto n = static_cast<size_t>(count.value);
  for (size_t turn = 1; turn <= kLongestTurn; ++turn) {
    if (TurnsAlike(elements, element + 1, n, turn)) return CountedLoop{element + 1, turn};
  }
  if (element == 0) return {};
  const Element& before = elements[element - 1];
  if (before.kind != SyntaxKind::kUe || before.value < 1 || before.value > 64) return {};
  const auto m = static_cast<size_t>(before.value);
  for (size_t first = 1; first <= kLongestTurn; ++first) {
    if (!TurnsAlike(elements, element + 1, m, first)) continue;
    for (size_t turn = 1; turn <= kLongestTurn; ++turn) {
      if (TurnsAlike(elements, element + 1 + m * first, n, turn)) {
        return CountedLoop{element + 1 + m * first, turn};
      }
    }
  }
  return {};
}

// A count that fills a table, or one more than it was.
int64_t FillingCount(const Element& count, Random& random) {
  if (random() % 4 == 0) return count.value + 1;
  if (count.ranged && random() % 3 == 0) {
    const int64_t ends[] = {count.max, count.max / 2, count.max / 2 + 1};
    return OneOf(random, ends);
  }
  constexpr int64_t kFills[] = {8, 15, 16, 17, 31, 32, 33, 64};
  return OneOf(random, kFills);
}

uint64_t Hash(const uint8_t* data, size_t size) {
  uint64_t hash = 14695981039346656037u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211u;
  return hash ^ size;
}

int CodecOf(const uint8_t* data, size_t size, int pinnedCodec) {
  if (pinnedCodec >= 0) return pinnedCodec;
  return size > 0 ? data[0] % static_cast<int>(std::size(kCodecNames)) : 0;
}

}  // namespace

size_t PickElement(const Unit& unit, const std::vector<size_t>& elements, uint32_t seed) {
  // The first draws of neighbouring seeds are alike.
  Random random(seed | 1);
  random.discard(2);
  std::vector<uintptr_t> sites;
  for (const size_t element : elements) {
    const uintptr_t site = unit.elements[element].site;
    if (std::find(sites.begin(), sites.end(), site) == sites.end()) sites.push_back(site);
  }
  const uintptr_t site = sites[random() % sites.size()];
  std::vector<size_t> reads;
  for (const size_t element : elements) {
    if (unit.elements[element].site == site) reads.push_back(element);
  }
  return OneOf(random, reads);
}

UnitForm UnitFormOf(int codec) {
  const char* name = kCodecNames[codec];
  const bool h264 = std::strcmp(name, "h264") == 0;
  const bool escaped = h264 || std::strcmp(name, "hevc") == 0 || std::strcmp(name, "type6") == 0;
  return {escaped, h264};
}

std::vector<Unit> MapSyntax(const uint8_t* data, size_t size, const SyntaxTrace& trace,
                            UnitForm form) {
  const Unescaped unescaped = form.escaped ? Unescape(data, size) : Unescaped{};
  const auto unescapedAt = [&](size_t offset) -> size_t {
    if (!form.escaped) return offset;
    return static_cast<size_t>(
        std::lower_bound(unescaped.from.begin(), unescaped.from.end(), offset) -
        unescaped.from.begin());
  };
  std::vector<size_t> startCodes;
  for (size_t i = 0; i + 3 <= size; ++i) {
    if (IsStartCode(data, size, i)) startCodes.push_back(i);
  }
  const auto payloads = Payloads(data, size);

  std::map<size_t, Unit> units;
  size_t rawHint = 0, unescapedHint = 0;
  for (const TracedBuffer& buffer : trace.Buffers()) {
    size_t readEnd = 0;
    for (const TracedRead& read : buffer.reads)
      readEnd = std::max<size_t>(readEnd, read.position + read.length);
    const size_t length = std::min(buffer.bytes.size(), (readEnd + 7) / 8);
    if (length == 0) continue;
    // Where the parse's bytes are: without emulation prevention where the codec has it, else, or
    // for a unit read as it stands, in the input itself.
    bool inRaw = false, rawEscapes = false;
    const uint8_t* found = nullptr;
    size_t base = 0;
    if (form.escaped) {
      const std::vector<uint8_t>& view = unescaped.bytes;
      found = Find(view.data(), view.size(), buffer.bytes, length, unescapedHint);
      if (!found) found = Find(view.data(), view.size(), buffer.bytes, length, 0);
      if (found) {
        base = static_cast<size_t>(found - view.data());
        unescapedHint = base + 1;
      }
    }
    if (!found) {
      found = Find(data, size, buffer.bytes, length, rawHint);
      if (!found) found = Find(data, size, buffer.bytes, length, 0);
      if (!found) continue;
      inRaw = true;
      base = static_cast<size_t>(found - data);
      rawHint = base + 1;
      for (size_t i = base; i + 2 < base + length && !rawEscapes; ++i) {
        rawEscapes = data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 3;
      }
    }
    for (const TracedRead& read : buffer.reads) {
      const size_t firstByte = base + read.position / 8;
      const size_t lastByte = base + (read.position + std::max<uint32_t>(read.length, 1) - 1) / 8;
      const size_t first = inRaw ? firstByte : unescaped.from[firstByte];
      const size_t last = inRaw ? lastByte : unescaped.from[lastByte];
      const auto payload =
          std::upper_bound(payloads.begin(), payloads.end(), std::pair{first, SIZE_MAX});
      if (payload == payloads.begin() || std::prev(payload)->second <= last) continue;
      const auto [begin, end] = *std::prev(payload);
      // The unit opens behind the last start code before the element and ends at the next one;
      // an element that is a start code, or part of one, is left alone.
      const auto next = std::lower_bound(startCodes.begin(), startCodes.end(),
                                         first - std::min<size_t>(first, 2));
      if (next != startCodes.end() && *next <= last) continue;
      size_t start = begin;
      if (next != startCodes.begin() && *std::prev(next) + 3 > begin) start = *std::prev(next) + 3;
      size_t stop = next != startCodes.end() ? std::min(*next, end) : end;
      while (stop > start + 1 && data[stop - 1] == 0) --stop;
      if (last >= stop) continue;
      Unit& unit = units[start];
      if (unit.elements.empty()) unit = {start, stop, form.escaped, {}};
      unit.escaped &= !(inRaw && rawEscapes);
      const size_t unitByte =
          unit.escaped ? (inRaw ? unescapedAt(firstByte) : firstByte) - unescapedAt(start)
                       : first - start;
      unit.elements.push_back({read.site, 8 * unitByte + read.position % 8, read.length, read.kind,
                               read.ranged, read.value, read.min, read.max});
    }
  }

  std::vector<Unit> out;
  for (auto& [start, unit] : units) {
    std::vector<Element>& elements = unit.elements;
    std::stable_sort(elements.begin(), elements.end(), [](const Element& a, const Element& b) {
      return a.bit < b.bit || (a.bit == b.bit && a.length < b.length);
    });
    // Parses that read a unit twice give its elements twice; where two parses disagree, as where
    // one reads two fields at once, the finer reading stays.
    size_t kept = 0, end = 0;
    for (const Element& element : elements) {
      if (kept > 0 && element.bit < end) continue;
      elements[kept++] = element;
      end = element.bit + element.length;
    }
    elements.resize(kept);
    out.push_back(std::move(unit));
  }
  return out;
}

std::vector<uint8_t> Rewrite(const uint8_t* data, size_t size, const Unit& unit,
                             const std::vector<Change>& changes, UnitForm form) {
  std::vector<uint8_t> bytes(data + unit.start, data + unit.end);
  if (unit.escaped) bytes = Unescape(bytes.data(), bytes.size()).bytes;

  enum class Op { kWrite, kRepeat, kAlign, kErase };
  struct Edit {
    size_t bit, length;  // the bits replaced
    Op op;
    const Element* element;  // what a write writes
    int64_t value;
    size_t copyFrom, copyTo;  // the turn a repeat writes again
    size_t times;
  };
  std::vector<Edit> edits;
  const std::vector<Element>& elements = unit.elements;
  const size_t lastEnd = elements.empty() ? 0 : elements.back().bit + elements.back().length;
  for (const Change& change : changes) {
    if (change.insert) {
      const size_t bit = change.element < elements.size() ? elements[change.element].bit : lastEnd;
      edits.push_back({bit, 0, Op::kWrite, change.insert, change.value, 0, 0, 0});
      continue;
    }
    const Element& element = elements[change.element];
    if (change.erase) {
      edits.push_back({element.bit, element.length, Op::kErase, nullptr, 0, 0, 0, 0});
    } else if (change.repeat > 0) {
      const Element& last = elements[std::min(change.element + change.repeat, elements.size()) - 1];
      const size_t end = last.bit + last.length;
      edits.push_back({end, 0, Op::kRepeat, nullptr, 0, element.bit, end, change.times});
    } else {
      edits.push_back({element.bit, element.length, Op::kWrite, &element, change.value, 0, 0, 0});
    }
  }
  for (const Element& element : elements) {
    if (element.kind == SyntaxKind::kAlign) {
      edits.push_back({element.bit, element.length, Op::kAlign, &element, 0, 0, 0, 0});
    }
  }
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
    return a.bit < b.bit || (a.bit == b.bit && a.length < b.length);
  });

  BitString out;
  size_t cursor = 0;
  for (const Edit& edit : edits) {
    if (edit.bit < cursor) continue;  // overlaps the edit before
    out.Copy(bytes, cursor, edit.bit);
    switch (edit.op) {
      case Op::kRepeat:
        for (size_t turn = 0; turn < edit.times; ++turn) {
          out.Copy(bytes, edit.copyFrom, edit.copyTo);
        }
        break;
      case Op::kAlign: {
        const bool ones = edit.length > 0 ? Bit(bytes, edit.bit) : form.alignsOnes;
        while (out.Count() % 8 != 0) out.PutBit(ones);
        break;
      }
      case Op::kWrite:
        PutElement(out, *edit.element, edit.value);
        break;
      case Op::kErase:
        break;
    }
    cursor = edit.bit + edit.length;
  }
  out.Copy(bytes, cursor, 8 * bytes.size());
  std::vector<uint8_t>& rewritten = out.Bytes();
  // A unit that grew by part of a byte ends in zero bits, one that shrank may end in a zero byte.
  while (rewritten.size() > 1 && rewritten.back() == 0) rewritten.pop_back();
  if (unit.escaped) rewritten = Escape(rewritten);

  std::vector<uint8_t> result(data, data + unit.start);
  result.insert(result.end(), rewritten.begin(), rewritten.end());
  result.insert(result.end(), data + unit.end, data + size);
  return result;
}

namespace {

// Whether two reads are one element of the syntax, at the same place in it.
bool SameRead(const Element& a, const Element& b) {
  return a.site == b.site && a.kind == b.kind &&
         (a.kind != SyntaxKind::kBits || a.length == b.length);
}

// The elements a parse of a changed unit should read: its elements with the changes made.
std::vector<Element> Expected(const Unit& unit, const std::vector<Change>& changes) {
  std::vector<Element> elements = unit.elements;
  std::vector<std::vector<Element>> behind(elements.size());  // turns written behind an element
  for (const Change& change : changes) {
    Element& element = elements[change.element];
    if (change.repeat == 0) {
      element.value = change.value;
      element.length = static_cast<uint32_t>(CodeLength(element, change.value));
      continue;
    }
    const size_t last = std::min(change.element + change.repeat, elements.size()) - 1;
    for (size_t turn = 0; turn < change.times; ++turn) {
      behind[last].insert(behind[last].end(), unit.elements.begin() + change.element,
                          unit.elements.begin() + last + 1);
    }
  }
  std::vector<Element> expected;
  for (size_t i = 0; i < elements.size(); ++i) {
    expected.push_back(elements[i]);
    expected.insert(expected.end(), behind[i].begin(), behind[i].end());
  }
  return expected;
}

// Which earlier turn of a loop its new turns copy: one drawn for a whole change and kept, so that
// each new turn is a copy of one that parsed, not a mix of several. Off, nothing is copied.
class TurnCopy {
 public:
  TurnCopy(bool on, uint32_t draw) : on_(on), draw_(draw) {}

  // The value that the chosen turn among the first `count` of `elements` holds at `read`'s site.
  std::optional<int64_t> ValueFor(const Element& read, const std::vector<Element>& elements,
                                  size_t count) {
    if (!on_) return {};
    std::vector<size_t> turns;
    for (size_t k = 0; k < count; ++k) {
      if (SameRead(elements[k], read)) turns.push_back(k);
    }
    if (turns.empty()) return {};
    const size_t turn = chosen_.try_emplace(read.site, draw_ % turns.size()).first->second;
    return elements[turns[std::min(turn, turns.size() - 1)]].value;
  }

 private:
  bool on_;
  uint32_t draw_;
  std::map<uintptr_t, size_t> chosen_;  // the turn, by site
};

// A value for an element that a change brought in, read after `count` elements of `before`:
// where `turns` has one, the value of an earlier turn, so that a loop opened wide repeats a turn
// that parsed. With `widened`, where a grown count made the element wider, as an index into a
// list that grew, half the time the smallest value of its new width: the list holds that entry,
// and the tables behind it may not.
int64_t NewValue(const Element& read, const std::vector<Element>& before, size_t count,
                 TurnCopy& turns, bool widened, Random& random,
                 const std::map<uint32_t, std::vector<int64_t>>& seen) {
  if (const std::optional<int64_t> copied = turns.ValueFor(read, before, count)) return *copied;
  if (widened && random() % 2) return int64_t{1} << (read.length - 1);
  if (read.kind == SyntaxKind::kBits && read.length == 0) return 0;
  int64_t value = 0;
  switch (read.kind) {
    case SyntaxKind::kFlag:
      return random() % 2;
    case SyntaxKind::kBits: {
      const int n = static_cast<int>(read.length);
      const auto mask = static_cast<int64_t>((uint64_t{1} << n) - 1);
      // A value that an element of the same length holds elsewhere, such as the picture order
      // count of another picture.
      const auto same = seen.find(read.length);
      if (same != seen.end() && random() % 2) return OneOf(random, same->second) & mask;
      const int64_t choices[] = {0, 1, mask, int64_t{1} << (n - 1), static_cast<int64_t>(random())};
      return OneOf(random, choices) & mask;
    }
    case SyntaxKind::kUe: {
      // Small counts keep the loops they open short; the largest fills a table.
      const int64_t largest = read.ranged ? read.max : 16;
      const int64_t choices[] = {
          0, 0, 1, 1, 2, 3, largest, largest / 2, static_cast<int64_t>(random() % 8)};
      value = OneOf(random, choices);
      break;
    }
    case SyntaxKind::kSe: {
      const int64_t choices[] = {0,
                                 1,
                                 -1,
                                 2,
                                 -2,
                                 read.ranged ? read.min : -16,
                                 read.ranged ? read.max : 16,
                                 static_cast<int64_t>(random() % 17) - 8};
      value = OneOf(random, choices);
      break;
    }
    case SyntaxKind::kAlign:
      break;
  }
  return read.ranged ? std::clamp(value, read.min, read.max) : value;
}

// A unit being brought in step: the elements its parse should read, and for each the bits that
// stand before it unread, after the element before.
struct Followed {
  size_t start;
  std::vector<Element> expected;
  std::vector<size_t> gaps;
  bool done = false;
};

std::vector<size_t> GapsOf(const std::vector<Element>& elements) {
  std::vector<size_t> gaps(elements.size(), 0);
  for (size_t k = 1; k < elements.size(); ++k) {
    const size_t end = elements[k - 1].bit + elements[k - 1].length;
    gaps[k] = elements[k].bit > end ? elements[k].bit - end : 0;
  }
  return gaps;
}

// One step in bringing `unit` in step with `now`, the unit as the input's parse read it: `view`,
// the unit as it stands, and `edits`, which take it a step on. False once the unit is in step or
// cannot be brought there.
bool StepUnit(Followed& unit, const Unit& now, TurnCopy& turns, Random& random,
              const std::map<uint32_t, std::vector<int64_t>>& seen, Unit& view,
              std::vector<Change>& edits) {
  const std::vector<Element>& reads = now.elements;
  std::vector<Element>& expected = unit.expected;
  size_t i = 0;
  while (i < reads.size() && i < expected.size() && SameRead(reads[i], expected[i])) ++i;
  if (i == reads.size() || i == expected.size()) {
    unit.done = true;
    return false;
  }
  // The unit as it stands: the reads that agree, then the elements expected, in their lengths.
  view = now;
  view.elements.assign(reads.begin(), reads.begin() + static_cast<ptrdiff_t>(i));
  size_t bit = i > 0 ? reads[i - 1].bit + reads[i - 1].length + unit.gaps[i] : expected[0].bit;
  for (size_t k = i; k < expected.size(); ++k) {
    if (k > i) bit += unit.gaps[k];
    Element element = expected[k];
    element.bit = bit;
    if (element.kind == SyntaxKind::kAlign) element.length = static_cast<uint32_t>(-bit & 7);
    view.elements.push_back(element);
    bit += element.length;
  }
  if (reads[i].bit != view.elements[i].bit) {
    unit.done = true;
    return false;
  }
  // An element no longer read: the parse goes on with one expected further on.
  size_t erase = 0;
  for (size_t k = 1; k <= 8 && i + k < expected.size() && erase == 0; ++k) {
    bool agrees = true;
    for (size_t j = 0; j < 3 && i + j < reads.size() && i + k + j < expected.size(); ++j) {
      agrees &= SameRead(reads[i + j], expected[i + k + j]);
    }
    if (agrees) erase = k;
  }
  const auto from = expected.begin() + static_cast<ptrdiff_t>(i);
  if (erase > 0) {
    if (std::any_of(from, from + static_cast<ptrdiff_t>(erase),
                    [](const Element& e) { return e.kind == SyntaxKind::kAlign; })) {
      unit.done = true;
      return false;
    }
    for (size_t k = 0; k < erase; ++k) edits.push_back({i + k, 0, 0, 1, nullptr, true});
    expected.erase(from, from + static_cast<ptrdiff_t>(erase));
    unit.gaps.erase(unit.gaps.begin() + static_cast<ptrdiff_t>(i),
                    unit.gaps.begin() + static_cast<ptrdiff_t>(i + erase));
  } else {
    Element added = reads[i];
    const Element& was = expected[i];
    const bool widened =
        was.site == added.site && was.kind == SyntaxKind::kBits && was.length < added.length;
    added.value = NewValue(added, view.elements, i, turns, widened, random, seen);
    added.length = static_cast<uint32_t>(CodeLength(added, added.value));
    edits.push_back({i, added.value, 0, 1, &reads[i]});
    expected.insert(from, added);
    unit.gaps.insert(unit.gaps.begin() + static_cast<ptrdiff_t>(i), 0);
  }
  return true;
}

void WriteTrial(const char* trial, const std::vector<uint8_t>& input) {
  if (!trial) return;
  if (FILE* file = std::fopen(trial, "wb")) {
    std::fwrite(input.data(), 1, input.size(), file);
    std::fclose(file);
  }
}

}  // namespace

std::vector<uint8_t> FollowChange(std::vector<uint8_t> input, size_t sizeBefore,
                                  const std::vector<Unit>& before, size_t changed,
                                  const std::vector<Change>& changes, int pinnedCodec,
                                  uint32_t seed, const char* trial) {
  const UnitForm form = UnitFormOf(CodecOf(input.data(), input.size(), pinnedCodec));
  Random random(seed | 1);
  std::vector<Followed> followed;
  const auto follow = [&](size_t start, std::vector<Element> expected) {
    std::vector<size_t> gaps = GapsOf(expected);
    followed.push_back({start, std::move(expected), std::move(gaps)});
  };
  follow(before[changed].start, Expected(before[changed], changes));
  const size_t grown = input.size() - sizeBefore;  // wraps for a unit that shrank, as it should
  for (size_t u = changed + 1; u < before.size(); ++u) {
    follow(before[u].start + grown, before[u].elements);
  }
  TurnCopy turns(random() % 4 != 0, static_cast<uint32_t>(random()));
  std::map<uint32_t, std::vector<int64_t>> seen;
  for (const Unit& unit : before) {
    for (const Element& element : unit.elements) {
      if (element.kind != SyntaxKind::kBits || element.length < 2) continue;
      std::vector<int64_t>& values = seen[element.length];
      if (values.size() < 64 &&
          std::find(values.begin(), values.end(), element.value) == values.end()) {
        values.push_back(element.value);
      }
    }
  }

  // Each step plays the input once: a loop that a count opens wide takes many.
  constexpr int kMaxSteps = 128;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  SyntaxTrace trace;
  for (int step = 0; step < kMaxSteps && std::chrono::steady_clock::now() < deadline; ++step) {
    // The records after the one of the first unit out of step are not played: its parse does not
    // depend on them.
    size_t played = input.size();
    const auto first = std::find_if(followed.begin(), followed.end(),
                                    [](const Followed& unit) { return !unit.done; });
    if (first == followed.end()) break;
    for (const auto& [begin, end] : Payloads(input.data(), input.size())) {
      if (first->start >= begin && first->start < end) played = end;
    }
    WriteTrial(trial, std::vector<uint8_t>(input.begin(), input.begin() + played));
    TraceInput(input.data(), played, pinnedCodec, trace);
    const std::vector<Unit> units = MapSyntax(input.data(), played, trace, form);
    for (Followed& unit : followed) {
      if (unit.start >= played) break;
      if (unit.done) continue;
      const auto now = std::find_if(units.begin(), units.end(), [&](const Unit& candidate) {
        return candidate.start == unit.start;
      });
      if (now == units.end()) {
        unit.done = true;
        continue;
      }
      Unit view;
      std::vector<Change> edits;
      if (!StepUnit(unit, *now, turns, random, seen, view, edits)) continue;
      std::vector<uint8_t> next = Rewrite(input.data(), input.size(), view, edits, form);
      const size_t delta = next.size() - input.size();
      for (Followed& other : followed) {
        if (other.start > unit.start) other.start += delta;
      }
      input = std::move(next);
      break;
    }
  }
  if (trial) std::remove(trial);
  return input;
}

namespace {

// Plays an input with the calling thread's readers traced; true where it ran on several threads.
bool TracedPlay(const uint8_t* data, size_t size, int pinnedCodec, bool oneThread,
                SyntaxTrace& trace) {
  trace.Clear();
  SyntaxTrace_Start(&trace);
  const bool threaded = DecodeCalls(data, size, pinnedCodec, oneThread);
  SyntaxTrace_Stop();
  return threaded;
}

}  // namespace

void TraceInput(const uint8_t* data, size_t size, int pinnedCodec, SyntaxTrace& trace) {
  // The readers of the library's threads are not traced, and on them the slices are parsed.
  TracedPlay(data, size, pinnedCodec, true, trace);
}

void SyntaxMutator::Play(const uint8_t* data, size_t size) {
  const bool threaded = TracedPlay(data, size, pinnedCodec_, false, trace_);
  // What the library's threads read is not in the trace: a mutation traces such an input again.
  tracedHash_ = threaded ? 0 : Hash(data, size);
}

UnitForm SyntaxMutator::Map(const uint8_t* data, size_t size) {
  const uint64_t hash = Hash(data, size);
  if (hash != tracedHash_) {
    TraceInput(data, size, pinnedCodec_, trace_);
    tracedHash_ = hash;
  }
  const UnitForm form = UnitFormOf(CodecOf(data, size, pinnedCodec_));
  if (mappedHash_ != hash) {
    units_ = MapSyntax(data, size, trace_, form);
    mappedHash_ = hash;
  }
  return form;
}

std::vector<double> SyntaxMutator::WeighSeeds(const std::vector<std::vector<uint8_t>>& seeds) {
  std::vector<std::vector<uintptr_t>> reads;  // the header sites of each seed, in order
  for (const std::vector<uint8_t>& seed : seeds) {
    TraceInput(seed.data(), seed.size(), pinnedCodec_, trace_);
    const UnitForm form = UnitFormOf(CodecOf(seed.data(), seed.size(), pinnedCodec_));
    std::set<uintptr_t> sites;
    for (const Unit& unit : MapSyntax(seed.data(), seed.size(), trace_, form)) {
      for (const size_t element : HeaderElements(unit)) sites.insert(unit.elements[element].site);
    }
    reads.emplace_back(sites.begin(), sites.end());
  }
  tracedHash_ = 0;
  std::map<std::vector<uintptr_t>, size_t> alike;  // seeds by the sites they read
  for (const std::vector<uintptr_t>& sites : reads) ++alike[sites];
  std::map<uintptr_t, size_t> readers;  // of each site, among the seeds unlike each other
  for (const auto& [sites, count] : alike) {
    for (const uintptr_t site : sites) ++readers[site];
  }
  std::vector<double> weights;
  for (const std::vector<uintptr_t>& sites : reads) {
    double weight = 0;
    for (const uintptr_t site : sites) weight += 1.0 / static_cast<double>(readers[site]);
    weights.push_back(weight / static_cast<double>(alike[sites]));
  }
  return weights;
}

void SyntaxMutator::SetSeeds(std::vector<std::vector<uint8_t>> seeds,
                             const std::vector<double>& weights) {
  seeds_ = std::move(seeds);
  reach_.clear();
  double sum = 0;
  for (size_t i = 0; i < seeds_.size(); ++i) reach_.push_back(sum += weights[i]);
}

size_t SyntaxMutator::MutateSeed(uint8_t* data, size_t maxSize, uint32_t seed) {
  if (reach_.empty() || reach_.back() <= 0) return 0;
  Random random(seed | 1);
  random.discard(2);
  const double draw = reach_.back() * static_cast<double>(random() - Random::min()) /
                      static_cast<double>(Random::max() - Random::min() + 1);
  const auto picked = std::upper_bound(reach_.begin(), reach_.end(), draw) - reach_.begin();
  std::vector<uint8_t> bytes = seeds_[static_cast<size_t>(picked)];
  const size_t size = bytes.size();
  if (size > maxSize) return 0;
  bytes.resize(maxSize);
  const size_t changed = Mutate(bytes.data(), size, maxSize, static_cast<uint32_t>(random()));
  std::memcpy(data, bytes.data(), changed);
  return changed;
}

size_t SyntaxMutator::MutateBehindHeaders(uint8_t* data, size_t size, size_t maxSize,
                                          MutateFn mutate, uint32_t seed) {
  Map(data, size);
  // The units with bytes behind their header's alignment, and where those bytes start. Units
  // without emulation prevention are left alone: there, changed bytes could make a start code.
  std::vector<std::pair<const Unit*, size_t>> candidates;
  for (const Unit& unit : units_) {
    if (!unit.escaped) continue;
    const auto align = std::find_if(unit.elements.begin(), unit.elements.end(),
                                    [](const Element& e) { return e.kind == SyntaxKind::kAlign; });
    if (align == unit.elements.end()) continue;
    const size_t behind = (align->bit + align->length) / 8;
    if (behind < unit.end - unit.start) candidates.emplace_back(&unit, behind);
  }
  if (candidates.empty()) return 0;
  Random random(seed | 1);
  const auto [unit, behind] = candidates[random() % candidates.size()];
  const uint8_t* begin = data + unit->start;
  const size_t length = unit->end - unit->start;
  std::vector<uint8_t> bytes = Unescape(begin, length).bytes;
  if (behind >= bytes.size() || maxSize < size) return 0;
  const size_t tail = bytes.size() - behind;  // the bytes behind the header
  const size_t room = maxSize - size;
  bytes.resize(bytes.size() + room);
  bytes.resize(behind + mutate(bytes.data() + behind, tail, tail + room));
  bytes = Escape(bytes);
  if (size - length + bytes.size() > maxSize) return 0;
  const uint8_t* end = data + size;
  std::vector<uint8_t> result(static_cast<const uint8_t*>(data), begin);
  result.insert(result.end(), bytes.begin(), bytes.end());
  result.insert(result.end(), begin + length, end);
  std::memcpy(data, result.data(), result.size());
  return result.size();
}

size_t SyntaxMutator::Mutate(uint8_t* data, size_t size, size_t maxSize, uint32_t seed) {
  const UnitForm form = Map(data, size);
  std::vector<const Unit*> candidates;
  for (const Unit& unit : units_) {
    if (!HeaderElements(unit).empty()) candidates.push_back(&unit);
  }
  if (candidates.empty()) return 0;
  Random random(seed | 1);
  const Unit& unit = *candidates[random() % candidates.size()];
  const std::vector<size_t> changeable = HeaderElements(unit);
  // Headers come first: half the picks fall among a unit's first elements.
  constexpr size_t kHeaderElements = 48;
  const uint32_t draw = random() % 8;
  const size_t count = draw < 4 ? 1 : draw < 6 ? 2 : 3 + draw % 2;
  // Counts of loops are where tables fill: a third of the picks fall among them.
  std::vector<size_t> counts;
  for (const size_t element : changeable) {
    if (LoopCountedBy(unit.elements, element)) counts.push_back(element);
  }
  std::vector<Change> changes;
  bool countChanged = false;
  for (size_t i = 0; i < count; ++i) {
    if (!counts.empty() && random() % 3 == 0) {
      const size_t element = PickElement(unit, counts, static_cast<uint32_t>(random()));
      const Element& count = unit.elements[element];
      const int64_t target = FillingCount(count, random);
      changes.push_back({element, target});
      // A grown loop gets copies of one of its turns at once, not one element a play.
      if (target > count.value && target - count.value <= kLongestRepeat) {
        const CountedLoop loop = *LoopCountedBy(unit.elements, element);
        const size_t turn = static_cast<size_t>(random() % static_cast<uint64_t>(count.value));
        changes.push_back({loop.first + turn * loop.turn, 0, loop.turn,
                           static_cast<size_t>(target - count.value)});
      }
      countChanged = true;
      continue;
    }
    const size_t range =
        random() % 2 ? changeable.size() : std::min(changeable.size(), kHeaderElements);
    const size_t element = PickElement(unit, {changeable.begin(), changeable.begin() + range},
                                       static_cast<uint32_t>(random()));
    if (random() % 8 == 0) {
      // One more turn, or as many as fill a table, with the count that says so.
      const Loop loop = LoopAround(unit.elements, element);
      size_t times = 1;
      if (loop.count) {
        const Element& count = unit.elements[*loop.count];
        const int64_t target = FillingCount(count, random);
        times = static_cast<size_t>(std::clamp<int64_t>(target - count.value, 1, kLongestRepeat));
        changes.push_back({*loop.count, count.value + static_cast<int64_t>(times)});
      }
      changes.push_back({loop.first, 0, loop.turn, times});
    } else {
      changes.push_back({element, PickValue(unit.elements[element], random), 0});
    }
  }
  std::vector<uint8_t> result = Rewrite(data, size, unit, changes, form);
  // A changed count is always brought back in step, so that its loop is as long as it says; half
  // the other changes are, and the others leave the parse to read what follows as it may.
  if (countChanged || random() % 2) {
    result =
        FollowChange(std::move(result), size, units_, static_cast<size_t>(&unit - units_.data()),
                     changes, pinnedCodec_, random(), trial_);
  }
  if (result.size() > maxSize || result.empty()) return 0;
  std::memcpy(data, result.data(), result.size());
  return result.size();
}

}  // namespace zorik::fuzz
