// Plays every kept fuzzer input once: inputs/<codec>/<name>, with the codec pinned by the folder,
// and inputs/hevc-core/<name> through the HEVC core's own interface. ZORIK_FUZZ_REPLAY names
// another folder laid out alike, such as a sample of the corpora to play under valgrind.
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "fuzz/decode_calls.h"
#include "fuzz/hevc_core.h"
#include "gtest/gtest.h"
#include "support/stream_table.h"

namespace zorik::fuzz {
namespace {

namespace fs = std::filesystem;

// Plays every input below `root`; returns how many.
int PlayAll(const fs::path& root) {
  int played = 0;
  for (const fs::directory_entry& folder : fs::directory_iterator(root)) {
    const bool core = folder.path().filename() == "hevc-core";
    const int codec = CodecIndex(folder.path().filename().string().c_str());
    EXPECT_TRUE(core || codec >= 0) << folder.path() << " names no codec";
    if (!core && codec < 0) continue;
#ifndef ZORIK_HAS_HEVC
    if (core) continue;
#endif
    for (const fs::directory_entry& file : fs::directory_iterator(folder.path())) {
      SCOPED_TRACE(file.path().string());
      const std::vector<uint8_t> input = test::ReadFile(file.path().string());
#ifdef ZORIK_HAS_HEVC
      if (core) {
        DecodeHevcCore(input.data(), input.size());
        ++played;
        continue;
      }
#endif
      DecodeCalls(input.data(), input.size(), codec);
      ++played;
    }
  }
  return played;
}

TEST(FuzzReplay, KeptInputsDecodeSafely) {
  const char* other = std::getenv("ZORIK_FUZZ_REPLAY");
  EXPECT_GT(PlayAll(other ? other : ZORIK_FUZZ_INPUTS), 0);
}

}  // namespace
}  // namespace zorik::fuzz
