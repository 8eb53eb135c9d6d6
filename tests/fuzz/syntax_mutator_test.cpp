// The syntax mutator over real streams of every codec: an element written back with its own
// value leaves the input as it was, and with another value the cores read that value.
#include "fuzz/syntax_mutator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <set>
#include <string>

#include "fuzz/decode_calls.h"
#include "support/bit_writer.h"
#include "support/stream_table.h"

namespace zorik::fuzz {
namespace {

struct Stream {
  const char* codec;
  const char* base;  // in tests/data
};

const Stream kStreams[] = {
    {"h264", "h264/03-p-cavlc"},
    {"h264", "h264/04-p-cabac"},  // alignment before the arithmetic-coded data
    {"hevc", "hevc/crafted-37-long-term-lsb-only"},
    {"type6", "t6/01-vlc-intra-8x8"},
    {"mpeg2", "mpeg2/05-fields-16x8"},
    {"mpeg4", "mpeg4/b-packets"},
    {"type1", "privavc/bilinear"},
};

// A harness input with the stream's first calls, on one thread.
std::vector<uint8_t> InputOf(const Stream& stream, int codec, size_t calls = 3,
                             const char* folder = ZORIK_TEST_DATA) {
  const test::StreamTable table = test::LoadStreamTable(std::string(folder) + "/" + stream.base);
  std::vector<uint8_t> input = {
      static_cast<uint8_t>(codec),        1,
      static_cast<uint8_t>(table.width),  static_cast<uint8_t>(table.width >> 8),
      static_cast<uint8_t>(table.height), static_cast<uint8_t>(table.height >> 8)};
  for (size_t i = 0; i < table.calls.size() && i < calls; ++i) {
    input.insert(input.end(), std::begin(kMarker), std::end(kMarker));
    input.push_back(0);
    input.push_back(
        table.calls[i].frameType == 4097 || (i == 0 && table.calls[i].frameType == 0) ? 0 : 1);
    const std::vector<uint8_t> bytes = table.CallBytes(i);
    input.insert(input.end(), bytes.begin(), bytes.end());
  }
  return input;
}

std::vector<Unit> UnitsOf(const std::vector<uint8_t>& input, int codec) {
  SyntaxTrace trace;
  TraceInput(input.data(), input.size(), codec, trace);
  return MapSyntax(input.data(), input.size(), trace, UnitFormOf(codec));
}

bool Changeable(const Element& element) {
  return element.kind != SyntaxKind::kAlign && element.length > 0 &&
         !(element.kind == SyntaxKind::kUe && element.value == UINT32_MAX);
}

// Another value in the range the parser checks, of another code length where that allows one.
int64_t OtherValue(const Element& element) {
  const int64_t value = element.value;
  int64_t other = value ^ 1;
  if (element.kind == SyntaxKind::kUe) other = 2 * value + 3;
  if (element.kind == SyntaxKind::kSe) other = value > 0 ? -2 * value : 1 - 2 * value;
  if (!element.ranged || (other >= element.min && other <= element.max)) return other;
  return value < element.max ? value + 1 : value - 1;
}

constexpr size_t kElementsPerUnit = 40;

TEST(SyntaxMutator, AnElementWrittenBackAsItWasLeavesTheInputAlone) {
  for (const Stream& stream : kStreams) {
    SCOPED_TRACE(stream.base);
    const int codec = CodecIndex(stream.codec);
    const std::vector<uint8_t> input = InputOf(stream, codec);
    const std::vector<Unit> units = UnitsOf(input, codec);
    ASSERT_GE(units.size(), 3u) << "the parameter sets or headers and a slice or picture";
    for (const Unit& unit : units) {
      for (size_t i = 0; i < unit.elements.size() && i < kElementsPerUnit; ++i) {
        if (!Changeable(unit.elements[i])) continue;
        const std::vector<Change> unchanged = {{i, unit.elements[i].value}};
        const std::vector<uint8_t> same =
            Rewrite(input.data(), input.size(), unit, unchanged, UnitFormOf(codec));
        ASSERT_EQ(same, input) << "unit at " << unit.start << ", element " << i;
        // Nor does a later parse read anything else: each read has the same site in every play.
        const auto u = static_cast<size_t>(&unit - units.data());
        if (u < 3 && i < 8) {
          ASSERT_EQ(FollowChange(same, input.size(), units, u, unchanged, codec, 1), input)
              << "unit at " << unit.start << ", element " << i;
        }
      }
    }
  }
}

TEST(SyntaxMutator, AnotherValueIsReadBack) {
  for (const Stream& stream : kStreams) {
    SCOPED_TRACE(stream.base);
    const int codec = CodecIndex(stream.codec);
    const std::vector<uint8_t> input = InputOf(stream, codec);
    const std::vector<Unit> units = UnitsOf(input, codec);
    // A few values stop a unit from being parsed at all, such as a first slice's flag that
    // joins it to the picture before.
    int readBack = 0, unread = 0;
    for (size_t u = 0; u < units.size() && u < 8; ++u) {
      const Unit& unit = units[u];
      for (size_t i = 0; i < unit.elements.size() && i < kElementsPerUnit; ++i) {
        const Element& element = unit.elements[i];
        if (!Changeable(element)) continue;
        const int64_t value = OtherValue(element);
        const std::vector<uint8_t> changed =
            Rewrite(input.data(), input.size(), unit, {{i, value}}, UnitFormOf(codec));
        std::optional<int64_t> reread;
        for (const Unit& candidate : UnitsOf(changed, codec)) {
          if (candidate.start != unit.start) continue;
          for (const Element& other : candidate.elements) {
            if (other.bit == element.bit && other.kind == element.kind) reread = other.value;
          }
        }
        if (!reread) {
          ++unread;
          continue;
        }
        ++readBack;
        EXPECT_EQ(*reread, value) << "unit at " << unit.start << ", element " << i;
      }
    }
    EXPECT_GE(readBack, 10);
    EXPECT_LE(unread * 10, readBack);
  }
}

// A lone flag behind a table of a hundred coefficients, read at one site, is picked about as often
// as the table.
// The bytes behind a unit's header, here made twice as many, all start codes but for emulation
// prevention: every header still reads as it did. Behind a picture so damaged, a core may read
// no further.
TEST(SyntaxMutator, BytesBehindAHeaderChangeAndEveryHeaderReadsAsBefore) {
  const auto startCodes = [](uint8_t* data, size_t size, size_t maxSize) {
    const size_t grown = std::min(2 * size + 1, maxSize);
    for (size_t i = 0; i < grown; ++i) data[i] = i % 3 == 2 ? 1 : 0;
    return grown;
  };
  const auto startCodesIn = [](const std::vector<uint8_t>& bytes) {
    int count = 0;
    for (size_t i = 0; i + 2 < bytes.size(); ++i) {
      count += bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1;
    }
    return count;
  };
  int changed = 0;
  for (const Stream& stream : kStreams) {
    SCOPED_TRACE(stream.base);
    const int codec = CodecIndex(stream.codec);
    const std::vector<uint8_t> input = InputOf(stream, codec);
    const std::vector<Unit> before = UnitsOf(input, codec);
    SyntaxMutator mutator(codec);
    for (uint32_t seed = 1; seed <= 4; ++seed) {
      std::vector<uint8_t> bytes = input;
      bytes.resize(3 * input.size());
      bytes.resize(mutator.MutateBehindHeaders(bytes.data(), input.size(), bytes.size(), startCodes,
                                               seed * 7919));
      if (bytes.empty()) continue;
      EXPECT_GT(bytes.size(), input.size());
      EXPECT_EQ(startCodesIn(bytes), startCodesIn(input));
      ++changed;
      const std::vector<Unit> after = UnitsOf(bytes, codec);
      ASSERT_LE(after.size(), before.size());
      ASSERT_GE(after.size(), 2u);
      for (size_t u = 0; u < after.size(); ++u) {
        const std::vector<Element>& was = before[u].elements;
        const std::vector<Element>& now = after[u].elements;
        for (size_t i = 0; i < was.size() && was[i].kind != SyntaxKind::kAlign; ++i) {
          ASSERT_LT(i, now.size());
          EXPECT_TRUE(now[i].site == was[i].site && now[i].value == was[i].value);
        }
      }
    }
  }
  // At least the CABAC streams of H.264 and HEVC have such bytes.
  EXPECT_GE(changed, 8);
}

TEST(SyntaxMutator, ASiteIsPickedAsOftenAsAnother) {
  Unit unit = {0, 0, false, {}};
  constexpr uintptr_t kTable = 1, kFlag = 2;
  for (size_t i = 0; i < 100; ++i) {
    unit.elements.push_back({kTable, i * 3, 3, SyntaxKind::kSe, false, 1, 0, 0});
  }
  unit.elements.push_back({kFlag, 300, 1, SyntaxKind::kFlag, false, 0, 0, 1});
  std::vector<size_t> all(unit.elements.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  int flags = 0;
  for (uint32_t seed = 0; seed < 1000; ++seed) {
    const size_t picked = PickElement(unit, all, seed);
    ASSERT_LT(picked, all.size());
    flags += picked == 100;
  }
  EXPECT_GT(flags, 400);
  EXPECT_LT(flags, 600);
  // Only the elements offered are picked.
  for (uint32_t seed = 0; seed < 100; ++seed) EXPECT_EQ(PickElement(unit, {7, 9}, seed) % 2, 1u);
}

// With threads, the library parses slices on threads whose readers are not traced, so a trace
// plays the input on one thread.
TEST(SyntaxMutator, AnInputOnThreadsTracesAsOnOne) {
  for (const Stream& stream : {kStreams[1], kStreams[2], kStreams[3]}) {
    SCOPED_TRACE(stream.base);
    const int codec = CodecIndex(stream.codec);
    std::vector<uint8_t> input = InputOf(stream, codec);
    const std::vector<Unit> one = UnitsOf(input, codec);
    input[1] = 8;
    const std::vector<Unit> eight = UnitsOf(input, codec);
    ASSERT_EQ(eight.size(), one.size());
    for (size_t u = 0; u < one.size(); ++u) {
      ASSERT_EQ(eight[u].start, one[u].start);
      ASSERT_EQ(eight[u].elements.size(), one[u].elements.size());
      for (size_t i = 0; i < one[u].elements.size(); ++i) {
        EXPECT_EQ(eight[u].elements[i].bit, one[u].elements[i].bit);
        EXPECT_EQ(eight[u].elements[i].value, one[u].elements[i].value);
      }
    }
  }
}

// Seeds are picked as often as their weights say: one stream given on three thread counts weighs
// as much as given once, and a seed whose headers read nothing is never picked. A mutation leaves
// the harness header alone, so its thread count tells which seed a mutation started from.
TEST(SyntaxMutator, SeedsArePickedByTheirWeights) {
  const int codec = CodecIndex("hevc");
  const std::vector<uint8_t> a = InputOf({"hevc", "hevc/crafted-37-long-term-lsb-only"}, codec);
  std::vector<uint8_t> b = InputOf({"hevc", "hevc/crafted-13-slices"}, codec);
  b[1] = 3;
  SyntaxMutator mutator(codec);
  const std::vector<double> apart = mutator.WeighSeeds({a, b});
  ASSERT_GT(apart[0], 0);
  ASSERT_GT(apart[1], 0);

  std::vector<std::vector<uint8_t>> seeds = {a, a, a, b, {a.begin(), a.begin() + kHeaderBytes}};
  seeds[1][1] = 8;
  seeds[2][1] = 2;
  seeds[4][1] = 4;
  const std::vector<double> weights = mutator.WeighSeeds(seeds);
  EXPECT_DOUBLE_EQ(weights[0], apart[0] / 3);
  EXPECT_DOUBLE_EQ(weights[1], weights[0]);
  EXPECT_DOUBLE_EQ(weights[2], weights[0]);
  EXPECT_DOUBLE_EQ(weights[3], apart[1]);
  EXPECT_EQ(weights[4], 0);

  mutator.SetSeeds(seeds, weights);
  int picks[16] = {};
  constexpr int kDraws = 200;
  for (uint32_t seed = 0; seed < kDraws; ++seed) {
    std::vector<uint8_t> bytes(4 * b.size(), 0xEE);
    const std::vector<uint8_t> before = bytes;
    const size_t size = mutator.MutateSeed(bytes.data(), bytes.size(), seed * 7919);
    if (size == 0) {
      EXPECT_EQ(bytes, before);
      continue;
    }
    ++picks[bytes[1] & 15];
  }
  EXPECT_EQ(picks[4], 0);
  const double share = apart[1] / (apart[0] + apart[1]);
  const int changed = picks[1] + picks[2] + picks[8] + picks[3];
  EXPECT_GT(changed, kDraws * 3 / 4);
  EXPECT_NEAR(static_cast<double>(picks[3]) / changed, share, 0.12);
  EXPECT_GT(picks[1] * picks[2] * picks[8], 0);
}

// A unit of a count and its loop, then a field whose zero bytes need emulation prevention.
test::BitWriter LoopUnit(const std::vector<std::pair<uint32_t, bool>>& turns) {
  test::BitWriter writer;
  writer.Put(0x67, 8).Ue(turns.size());
  for (const auto& [value, flag] : turns) writer.Ue(value).Flag(flag);
  writer.Put(0, 16).Put(1, 8).TrailingBits();
  return writer;
}

std::vector<uint8_t> InputWith(const test::BitWriter& unit) {
  std::vector<uint8_t> input = {static_cast<uint8_t>(CodecIndex("h264")), 1, 16, 0, 16, 0};
  input.insert(input.end(), std::begin(kMarker), std::end(kMarker));
  input.insert(input.end(), {0, 0});
  const std::vector<uint8_t> nal = unit.NalUnit();
  input.insert(input.end(), nal.begin(), nal.end());
  return input;
}

TEST(SyntaxMutator, MoreTurnsOfALoopMoveWhatFollowsAndKeepItEscaped) {
  const test::BitWriter before = LoopUnit({{5, true}, {3, false}});
  const std::vector<uint8_t> input = InputWith(before);
  // The reads of a parse of the unit without its emulation prevention.
  const std::vector<uint8_t>& rbsp = before.Data();
  SyntaxTrace trace;
  size_t position = 0;
  const auto read = [&](size_t length, SyntaxKind kind, int64_t value) {
    trace.Record(rbsp.data(), rbsp.size(), position, length, kind, value);
    position += length;
  };
  read(8, SyntaxKind::kBits, 0x67);
  read(3, SyntaxKind::kUe, 2);
  read(5, SyntaxKind::kUe, 5);
  read(1, SyntaxKind::kFlag, 1);
  read(5, SyntaxKind::kUe, 3);
  read(1, SyntaxKind::kFlag, 0);
  read(16, SyntaxKind::kBits, 0);
  read(8, SyntaxKind::kBits, 1);

  const UnitForm form = UnitFormOf(CodecIndex("h264"));
  const std::vector<Unit> units = MapSyntax(input.data(), input.size(), trace, form);
  ASSERT_EQ(units.size(), 1u);
  ASSERT_EQ(units[0].elements.size(), 8u);
  const std::vector<uint8_t> after = Rewrite(input.data(), input.size(), units[0],
                                             {{1, 4}, {2, 0, /*repeat=*/2, /*times=*/2}}, form);
  EXPECT_EQ(after, InputWith(LoopUnit({{5, true}, {5, true}, {5, true}, {3, false}})));

  // A turn written in, and one taken out, each with its count.
  const Element value = units[0].elements[2], flag = units[0].elements[3];
  EXPECT_EQ(Rewrite(input.data(), input.size(), units[0],
                    {{1, 3}, {4, 7, 0, 1, &value}, {4, 1, 0, 1, &flag}}, form),
            InputWith(LoopUnit({{5, true}, {7, true}, {3, false}})));
  EXPECT_EQ(Rewrite(input.data(), input.size(), units[0],
                    {{1, 1}, {2, 0, 0, 1, nullptr, true}, {3, 0, 0, 1, nullptr, true}}, form),
            InputWith(LoopUnit({{3, false}})));
}

// Whether a unit's elements before its first alignment are, in order and with their values, among
// the reads of another parse of it.
bool KeptInOrder(const std::vector<Element>& before, const std::vector<Element>& after) {
  size_t at = 0;
  for (const Element& element : before) {
    if (element.kind == SyntaxKind::kAlign) return true;
    while (at < after.size() &&
           !(after[at].site == element.site && after[at].kind == element.kind &&
             after[at].value == element.value)) {
      ++at;
    }
    if (at == after.size()) return false;
    ++at;
  }
  return true;
}

// A flag of a parameter set that brings elements into the slices, or takes them out, leaves them
// out of step with their parse; followed, the slices read their old elements again, and the new.
TEST(SyntaxMutator, AChangedFlagBringsItsElementsIntoTheUnitsThatReadThem) {
  for (const char* base :
       {"h264/03-p-cavlc", "h264/04-p-cabac", "hevc/crafted-37-long-term-lsb-only"}) {
    SCOPED_TRACE(base);
    const Stream stream = {base[1] == '2' ? "h264" : "hevc", base};
    const int codec = CodecIndex(stream.codec);
    const std::vector<uint8_t> input = InputOf(stream, codec);
    const std::vector<Unit> units = UnitsOf(input, codec);
    // Whether every later unit keeps its elements, and how many elements they read.
    const auto follows = [&](const std::vector<uint8_t>& bytes, size_t changed) {
      const std::vector<Unit> now = UnitsOf(bytes, codec);
      bool kept = now.size() == units.size();
      size_t reads = 0;
      for (size_t v = changed + 1; v < units.size() && kept; ++v) {
        kept = KeptInOrder(units[v].elements, now[v].elements);
        reads += now[v].elements.size();
      }
      return std::pair{kept, reads};
    };
    int repaired = 0;
    for (size_t u = 0; u < 3; ++u) {
      for (size_t i = 0; i < units[u].elements.size() && i < 60; ++i) {
        const Element& element = units[u].elements[i];
        if (element.kind != SyntaxKind::kFlag) continue;
        const std::vector<Change> flip = {{i, element.value ^ 1}};
        const std::vector<uint8_t> plain =
            Rewrite(input.data(), input.size(), units[u], flip, UnitFormOf(codec));
        const std::vector<uint8_t> followed =
            FollowChange(plain, input.size(), units, u, flip, codec, static_cast<uint32_t>(i));
        const auto [plainKept, plainReads] = follows(plain, u);
        const auto [followedKept, followedReads] = follows(followed, u);
        repaired += !plainKept && followedKept && followedReads != plainReads;
      }
    }
    EXPECT_GE(repaired, 1);
  }
}

// The sequence's list of long-term pictures made four longer, followed: the four new turns of its
// loop copy one turn that parsed, the same one for all four, and not always the last; and the
// slices' indices into the list, a bit wider now, often take the smallest value of their width.
TEST(SyntaxMutator, ALoopOpenedWideRepeatsOneTurnThatParsed) {
  const int codec = CodecIndex("hevc");
  const std::vector<uint8_t> input =
      InputOf({"hevc", "hevc/crafted-37-long-term-lsb-only"}, codec, 10);
  const std::vector<Unit> units = UnitsOf(input, codec);
  // The count, an ue(v) of n, then n turns of a picture's order count bits and its used flag.
  using Turn = std::pair<int64_t, int64_t>;
  const auto turnsFrom = [](const std::vector<Element>& elements, size_t first) {
    std::vector<Turn> turns;
    for (size_t at = first; at + 1 < elements.size(); at += 2) {
      if (elements[at].kind != SyntaxKind::kBits || elements[at + 1].kind != SyntaxKind::kFlag) {
        break;
      }
      turns.emplace_back(elements[at].value, elements[at + 1].value);
    }
    return turns;
  };
  size_t u = 0, count = 0;
  std::vector<Turn> before;
  for (size_t v = 0; v < units.size() && before.empty(); ++v) {
    const std::vector<Element>& elements = units[v].elements;
    for (size_t i = 0; i + 1 < elements.size() && before.empty(); ++i) {
      if (elements[i].kind != SyntaxKind::kUe || elements[i].value < 3) continue;
      std::vector<Turn> turns = turnsFrom(elements, i + 1);
      if (turns.size() != static_cast<size_t>(elements[i].value)) continue;
      if (std::count(turns.begin(), turns.end(), turns.back()) == 1) {
        u = v, count = i, before = turns;
      }
    }
  }
  ASSERT_FALSE(before.empty()) << "a list of three or more long-term pictures, not all alike";
  const int64_t n = static_cast<int64_t>(before.size());
  // The slices index the list in as many bits as its length needs: one more once it is longer.
  const auto width = [](int64_t length) {
    return static_cast<uint32_t>(std::bit_width(static_cast<uint64_t>(length - 1)));
  };
  ASSERT_EQ(width(n + 4), width(n) + 1);
  std::set<uintptr_t> indices;
  for (size_t v = u + 1; v < units.size(); ++v) {
    for (const Element& element : units[v].elements) {
      if (element.kind == SyntaxKind::kBits && element.length == width(n)) {
        indices.insert(element.site);
      }
    }
  }
  std::set<Turn> copied;
  int wholeCopies = 0, widened = 0, smallestOfWidth = 0;
  for (uint32_t seed = 1; seed <= 16; ++seed) {
    const std::vector<Change> lengthen = {{count, n + 4}};
    const std::vector<uint8_t> followed =
        FollowChange(Rewrite(input.data(), input.size(), units[u], lengthen, UnitFormOf(codec)),
                     input.size(), units, u, lengthen, codec, seed);
    const std::vector<Unit> now = UnitsOf(followed, codec);
    ASSERT_EQ(now[u].start, units[u].start);
    ASSERT_EQ(now[u].elements[count].value, n + 4);
    const std::vector<Turn> turns = turnsFrom(now[u].elements, count + 1);
    ASSERT_GE(turns.size(), before.size() + 4);
    ASSERT_TRUE(std::equal(before.begin(), before.end(), turns.begin()));
    const auto added = turns.begin() + n;
    if (std::find(before.begin(), before.end(), *added) != before.end() &&
        std::all_of(added, added + 4, [&](const Turn& turn) { return turn == *added; })) {
      ++wholeCopies;
      copied.insert(*added);
    }
    for (size_t v = u + 1; v < now.size(); ++v) {
      for (const Element& element : now[v].elements) {
        if (element.kind != SyntaxKind::kBits || element.length != width(n + 4) ||
            !indices.count(element.site)) {
          continue;
        }
        ++widened;
        smallestOfWidth += element.value == int64_t{1} << width(n);
      }
    }
  }
  EXPECT_GE(wholeCopies, 8);
  EXPECT_GE(copied.size(), 2u);
  EXPECT_GE(widened, 16);
  EXPECT_GE(smallestOfWidth * 4, widened);
}

// Mutations pick the counts of loops and make them fill a table: of long-term pictures here, whose
// count in a slice is followed by that many turns of a picture's order count bits and two flags.
// In the second stream the slices first take long-term pictures from the sequence, by a count of
// their own, so the count of those listed one by one stands behind that count and its turns.
TEST(SyntaxMutator, CountsAreMadeToFillTheirTables) {
  const int codec = CodecIndex("hevc");
  const struct {
    Stream stream;
    const char* folder;
    bool behindACount;
  } cases[] = {{{"hevc", "hevc/crafted-37-long-term-lsb-only"}, ZORIK_TEST_DATA, false},
               {{"hevc", "long-term-every-flag"}, ZORIK_FUZZ_SEEDS, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stream.base);
    const bool behindACount = c.behindACount;
    const std::vector<uint8_t> input = InputOf(c.stream, codec, 10, c.folder);
    std::set<uintptr_t> counts;
    for (const Unit& unit : UnitsOf(input, codec)) {
      const std::vector<Element>& e = unit.elements;
      for (size_t i = 1; i + 3 < e.size(); ++i) {
        const auto n = static_cast<size_t>(e[i].value);
        // The turns of the count before, of two elements each, stand between.
        const size_t skip = behindACount ? 2 * static_cast<size_t>(e[i - 1].value) : 0;
        const size_t first = i + 1 + skip;
        if (e[i].kind != SyntaxKind::kUe || n < 2 || first + 3 * n > e.size()) continue;
        if (behindACount && (e[i - 1].kind != SyntaxKind::kUe || skip == 0)) continue;
        bool turns = true;
        for (size_t k = first; k < first + 3 * n && turns; k += 3) {
          turns = e[k].kind == SyntaxKind::kBits && e[k + 1].kind == SyntaxKind::kFlag &&
                  e[k + 2].kind == SyntaxKind::kFlag && e[k].site == e[first].site;
        }
        if (turns) counts.insert(e[i].site);
      }
    }
    ASSERT_FALSE(counts.empty());
    SyntaxMutator mutator(codec);
    int filled = 0;
    for (uint32_t seed = 0; seed < 400; ++seed) {
      std::vector<uint8_t> bytes = input;
      bytes.resize(4 * input.size());
      bytes.resize(mutator.Mutate(bytes.data(), input.size(), bytes.size(), seed * 7919));
      bool fills = false;
      for (const Unit& unit : UnitsOf(bytes, codec)) {
        for (const Element& element : unit.elements) {
          fills |= counts.count(element.site) && element.value >= 15 && element.value <= 17;
        }
      }
      filled += fills;
    }
    // A value of the range's middle, 15 or 16, falls on such a count in about 6 of 400 as any
    // other element; picked as a count, it fills twice as often.
    EXPECT_GE(filled, behindACount ? 9 : 4);
  }
}

}  // namespace
}  // namespace zorik::fuzz
