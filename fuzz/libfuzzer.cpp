// The libFuzzer entry points. ZORIK_FUZZ_CODEC (a name of kCodecNames) pins the codec of the
// exported functions' harness; built with ZORIK_FUZZ_HEVC_CORE, the program drives the HEVC core,
// and built with ZORIK_FUZZ_SYNTAX, it mutates syntax elements beside bytes.
#include <cstdio>
#include <cstdlib>

#include "fuzz/decode_calls.h"
#include "fuzz/hevc_core.h"
#ifdef ZORIK_FUZZ_SYNTAX
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/syntax_mutator.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);
#endif

#ifndef ZORIK_FUZZ_HEVC_CORE
namespace {
int pinnedCodec = -1;
#ifdef ZORIK_FUZZ_SYNTAX
std::optional<zorik::fuzz::SyntaxMutator> mutator;

// Gives the mutator the seeds of `folder` with their weights, which the first process to load
// them keeps beside the folder for those that follow: each job of a forked campaign loads them.
void LoadSeeds(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  std::vector<std::vector<uint8_t>> seeds;
  for (const std::string& name : names) {
    std::ifstream file(folder + "/" + name, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  const std::string kept = folder + ".weights";
  std::map<std::string, double> known;
  std::ifstream in(kept);
  for (std::string name; in >> name;) in >> known[name];
  std::vector<double> weights;
  for (const std::string& name : names) {
    if (!known.count(name)) break;
    weights.push_back(known[name]);
  }
  if (weights.size() != names.size()) {
    weights = mutator->WeighSeeds(seeds);
    const std::string written = kept + "." + std::to_string(getpid());
    {
      std::ofstream out(written);
      for (size_t i = 0; i < names.size(); ++i) out << names[i] << ' ' << weights[i] << '\n';
    }
    std::filesystem::rename(written, kept, error);
  }
  mutator->SetSeeds(std::move(seeds), weights);
}
#endif
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* name = std::getenv("ZORIK_FUZZ_CODEC")) {
    pinnedCodec = zorik::fuzz::CodecIndex(name);
    if (pinnedCodec < 0) {
      std::fprintf(stderr, "ZORIK_FUZZ_CODEC: no codec %s\n", name);
      std::exit(2);
    }
  }
#ifdef ZORIK_FUZZ_SYNTAX
  // The input a mutation plays while it rewrites; scripts/fuzz keeps it where it ended the process.
  static char trial[48];
  std::snprintf(trial, sizeof(trial), "syntax-trial-%d", static_cast<int>(getpid()));
  mutator.emplace(pinnedCodec, trial);
  // Set by scripts/fuzz --syntax.
  if (const char* folder = std::getenv("ZORIK_FUZZ_SEED_FOLDER")) LoadSeeds(folder);
#endif
  return 0;
}
#endif

#ifdef ZORIK_FUZZ_SYNTAX
// A quarter of the mutations change syntax elements of the input, a quarter those of a seed, a
// quarter the bytes behind a unit's header, which leaves the headers for later syntax mutations;
// the others, and those that find no element or such bytes to change, are libFuzzer's own over
// the whole input.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned int seed) {
  size_t changed = 0;
  switch (seed % 4) {
    case 0:
      changed = mutator->Mutate(data, size, maxSize, seed / 4);
      break;
    case 1:
      changed = mutator->MutateBehindHeaders(data, size, maxSize, LLVMFuzzerMutate, seed / 4);
      break;
    case 2:
      changed = mutator->MutateSeed(data, maxSize, seed / 4);
      break;
  }
  return changed ? changed : LLVMFuzzerMutate(data, size, maxSize);
}
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef ZORIK_FUZZ_HEVC_CORE
  zorik::fuzz::DecodeHevcCore(data, size);
#elif defined(ZORIK_FUZZ_SYNTAX)
  mutator->Play(data, size);
#else
  zorik::fuzz::DecodeCalls(data, size, pinnedCodec);
#endif
  return 0;
}
