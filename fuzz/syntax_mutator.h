// A mutation of syntax elements, not of bytes. The input is played once through the harness with
// the bit readers' trace on; each read is found in the input, and one or a few elements of a unit
// are written back with other values in their own codes, which moves the rest of the unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/bit_reader_trace.h"

namespace zorik::fuzz {

// What a codec's units look like around their syntax.
struct UnitForm {
  bool escaped;     // emulation prevention inside its units
  bool alignsOnes;  // the bits before a byte boundary are ones
};

UnitForm UnitFormOf(int codec);

// A syntax element as a parse read it. Alignments are elements too, so that a rewrite keeps what
// follows them on a byte boundary.
struct Element {
  uintptr_t site;  // where the parser read it
  size_t bit;      // from the unit's first byte, without emulation prevention
  uint32_t length;
  SyntaxKind kind;
  bool ranged;
  int64_t value, min, max;
};

// The bytes between a start code (or a record's start) and the next one, and the elements read
// in them.
struct Unit {
  size_t start, end;  // offsets in the input
  bool escaped;
  std::vector<Element> elements;  // by position, none overlapping
};

// The units of an input that a traced play read, in the order of the input.
std::vector<Unit> MapSyntax(const uint8_t* data, size_t size, const SyntaxTrace& trace,
                            UnitForm form);

// A new value of an element, or, with `repeat` n, the element and the n - 1 behind it written
// `times` more times behind them: more turns of a loop. With `insert`, a new element of that
// element's kind and length is written with `value` before `element` (after the last one where
// `element` is the count of the unit's elements); with `erase`, the element is taken out.
struct Change {
  size_t element;
  int64_t value = 0;
  size_t repeat = 0;
  size_t times = 1;
  const Element* insert = nullptr;
  bool erase = false;
};

// The input with the changes made to one unit, each in its element's own code, the unit's
// alignments redone and, where the unit has it, emulation prevention redone.
std::vector<uint8_t> Rewrite(const uint8_t* data, size_t size, const Unit& unit,
                             const std::vector<Change>& changes, UnitForm form);

// One of `elements`, indices into the unit's elements: a site first, each as likely as the
// next, then one of its reads there. The many reads of a table's loop count as one, so that a
// lone flag among them is picked as often as the table.
size_t PickElement(const Unit& unit, const std::vector<size_t>& elements, uint32_t seed);

// Plays an input through the harness with the calling thread's readers traced, on one thread
// where it asks for several.
void TraceInput(const uint8_t* data, size_t size, int pinnedCodec, SyntaxTrace& trace);

// The input after a change, with the units from the changed one on brought back in step with
// their parse: where a parse now reads an element that was not there, as one that a changed flag
// or count brings in, such an element is written at that place; where it no longer reads one,
// that one is taken out. `before` are the units of the input before the change, `changed` the
// index of the changed one among them. Each step plays the input once; `trial`, where named,
// is a file that holds the input being played, so that one that ends the process is kept.
std::vector<uint8_t> FollowChange(std::vector<uint8_t> input, size_t sizeBefore,
                                  const std::vector<Unit>& before, size_t changed,
                                  const std::vector<Change>& changes, int pinnedCodec,
                                  uint32_t seed, const char* trial = nullptr);

// Plays inputs, and mutates the one played last without playing it again where it played on one
// thread.
class SyntaxMutator {
 public:
  explicit SyntaxMutator(int pinnedCodec, const char* trial = nullptr)
      : pinnedCodec_(pinnedCodec), trial_(trial) {}

  void Play(const uint8_t* data, size_t size);

  // Changes one to four elements of one unit, or repeats a loop's turn; 0 where the input has
  // no element to change or the result would not fit.
  size_t Mutate(uint8_t* data, size_t size, size_t maxSize, uint32_t seed);

  // A mutation of bytes, as libFuzzer's own: the new size of `size` bytes that may grow to
  // `maxSize`.
  using MutateFn = size_t (*)(uint8_t* data, size_t size, size_t maxSize);

  // Weights for `SetSeeds`: a seed weighs the sum, over the header elements it reads, of one
  // over the number of seeds that read each, so that one whose headers hold what few others hold
  // weighs most. Seeds whose headers read the same elements, as one stream on several threads,
  // share one weight.
  std::vector<double> WeighSeeds(const std::vector<std::vector<uint8_t>>& seeds);

  // The seeds that `MutateSeed` starts from, and how often each: what a syntax mutation finds is
  // seldom new coverage, so libFuzzer soon leaves the seeds for the many inputs grown from them,
  // and a seed with a rare header may never be mutated again.
  void SetSeeds(std::vector<std::vector<uint8_t>> seeds, const std::vector<double>& weights);

  // A seed, picked by weight, with its elements changed as `Mutate` changes them, written to
  // `data`: its size, or 0, leaving `data` as it was, where there is no seed or the result would
  // not fit.
  size_t MutateSeed(uint8_t* data, size_t maxSize, uint32_t seed);

  // Changes the bytes behind the header of one unit with emulation prevention, its
  // arithmetic-coded data or samples, with `mutate`, and redoes emulation prevention, so that
  // every header still reads as it did and the input stays one that syntax mutations work on.
  // 0 where no such unit has bytes behind its header, or the result would not fit.
  size_t MutateBehindHeaders(uint8_t* data, size_t size, size_t maxSize, MutateFn mutate,
                             uint32_t seed);

 private:
  // Traces and maps the input, where it is not the one traced and mapped last.
  UnitForm Map(const uint8_t* data, size_t size);

  int pinnedCodec_;
  const char* trial_;
  SyntaxTrace trace_;
  uint64_t tracedHash_ = 0;
  std::vector<Unit> units_;  // of the input traced last, once asked for
  uint64_t mappedHash_ = 0;
  std::vector<std::vector<uint8_t>> seeds_;
  std::vector<double> reach_;  // the sum of the weights of the seeds up to each
};

}  // namespace zorik::fuzz
