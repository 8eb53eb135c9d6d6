// Whole streams through the core's own interface, one access unit a call, against the CRCs of
// their expected pictures (Y, then Cr, then Cb).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "hevc/decoder.h"
#include "support/core_memory.h"
#include "support/hevc_submit.h"
#include "support/stream_table.h"

namespace zorik {
namespace {

using test::StreamTable;

StreamTable Load(std::filesystem::path txt) {
  StreamTable table = test::LoadStreamTable(txt.replace_extension("").string());
  EXPECT_FALSE(table.calls.empty()) << txt;
  return table;
}

struct Outcome {
  CodecResult status = 0;
  std::vector<uint8_t> picture;
};

// Callbacks arrive in submission order, one at a time, on whichever thread decoded the unit.
void Collect(CodecResult status, CodecDecodeIo* io, void*, uint32_t, void* user) {
  auto& outcomes = *static_cast<std::vector<Outcome>*>(user);
  Outcome& outcome = outcomes.emplace_back();
  outcome.status = status;
  if (status != CODEC_OK) return;
  const uint32_t w = io->outWidth, h = io->outHeight;
  auto append = [&](const uint8_t* plane, uint32_t bytes) {
    outcome.picture.insert(outcome.picture.end(), plane, plane + bytes);
  };
  if (io->packed) {
    append(io->planes[kPlaneY], w * io->packedRows * 3 / 2);
    return;
  }
  append(io->planes[kPlaneY], w * h);
  if (io->interleaveChroma) {
    append(io->planes[kPlaneCb], w * h / 2);
    return;
  }
  append(io->planes[kPlaneCr], w * h / 4);
  append(io->planes[kPlaneCb], w * h / 4);
}

using Damage = std::function<void(size_t call, std::vector<uint8_t>& unit)>;

// Decodes a case, one unit a call, after `damage` (if any) has changed each unit.
std::vector<Outcome> Decode(const StreamTable& c, uint32_t threads, uint32_t threadingMode,
                            Damage damage = nullptr, bool interleaveChroma = false,
                            uint32_t packedRows = 0) {
  HevcStreamParams stream{.maxDpb = 16, .highBitDepth = 0, .log2CtbSize = 3};
  test::CoreMemory memory(c.width, c.height, &stream, threads);
  memory.params.threadingMode = threadingMode;
  if (memory.Create(HevcDec_GetMemSize, HevcDec_Create) != CODEC_OK) return {};
  std::vector<Outcome> outcomes;
  outcomes.reserve(c.calls.size());
  HevcDec_SetOutputCallback(memory.handle, Collect, &outcomes);
  std::deque<CodecDecodeIo> records;        // each lives until its callback has run
  std::deque<std::vector<uint8_t>> frames;  // a packed picture's one buffer
  for (size_t i = 0; i < c.calls.size(); ++i) {
    std::vector<uint8_t> unit = c.CallBytes(i);
    if (damage) damage(i, unit);
    CodecDecodeIo& io = records.emplace_back(memory.MakeIo(unit));
    io.interleaveChroma = interleaveChroma;
    if (packedRows != 0) {
      // Y, Cr and Cb follow each other in one buffer, as in a host's frame.
      std::vector<uint8_t>& frame = frames.emplace_back(size_t{c.width} * c.height * 3 / 2 + 64);
      io.planes[kPlaneY] = frame.data() + (-reinterpret_cast<uintptr_t>(frame.data()) & 63);
      io.packedHeight = c.height;
      io.packedRows = packedRows;
    }
    test::SubmitToHevc(memory.handle, io, memory.params);
  }
  HevcDec_Flush(memory.handle);
  HevcDec_Destroy(memory.handle);
  return outcomes;
}

// Decodes a case; returns the index of the first call that differs, or -1.
int Play(const StreamTable& c, uint32_t threads, uint32_t threadingMode = 0) {
  const std::vector<Outcome> outcomes = Decode(c, threads, threadingMode);
  for (size_t i = 0; i < c.calls.size(); ++i) {
    if (i >= outcomes.size()) return static_cast<int>(i);
    const test::StreamCall& call = c.calls[i];
    const Outcome& outcome = outcomes[i];
    if (const char* dump = std::getenv("ZORIK_HEVC_DUMP"); dump && outcome.status == CODEC_OK) {
      std::ofstream(dump, std::ios::binary | std::ios::app)
          .write(reinterpret_cast<const char*>(outcome.picture.data()), outcome.picture.size());
    }
    if (call.size == "any") continue;
    if (call.HasPicture()) {
      if (outcome.status != CODEC_OK ||
          test::Crc32(outcome.picture.data(), outcome.picture.size()) != call.crc)
        return static_cast<int>(i);
    } else if (outcome.status == CODEC_OK) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::vector<std::filesystem::path> Cases() {
  std::vector<std::filesystem::path> cases;
  const char* other = std::getenv("ZORIK_HEVC_CASES");
  for (const auto& entry : std::filesystem::directory_iterator(other ? other : ZORIK_HEVC_DATA)) {
    if (entry.path().extension() == ".txt") cases.push_back(entry.path());
  }
  std::sort(cases.begin(), cases.end());
  return cases;
}

TEST(HevcStreams, DecodeExactly) {
  for (const auto& path : Cases()) {
    const StreamTable c = Load(path);
    EXPECT_EQ(Play(c, 1), -1) << path.filename() << ": first wrong call";
  }
}

TEST(HevcStreams, DecodeExactlyWithFrameThreads) {
  for (const uint32_t threads : {2u, 3u, 8u}) {
    for (const auto& path : Cases()) {
      const StreamTable c = Load(path);
      EXPECT_EQ(Play(c, threads), -1) << path.filename() << " on " << threads << " threads";
    }
  }
}

// Row workers alone (2 and 4 threads) and under two frame threads (5 and 8); the wavefront
// cases go to the workers row by row, the others through the single loop beside them.
TEST(HevcStreams, DecodeExactlyWithRowWorkers) {
  for (const uint32_t threads : {2u, 4u, 5u, 8u}) {
    for (const auto& path : Cases()) {
      const StreamTable c = Load(path);
      EXPECT_EQ(Play(c, threads, 1), -1) << path.filename() << " on " << threads << " threads";
    }
  }
}

// Interleaved chroma, which only a host of the core asks for: the Cb/Cr pairs of each row side by
// side in one plane, Cb first, with the samples of the planar pictures.
TEST(HevcStreams, InterleavedChromaHoldsThePlanarSamples) {
  for (const uint32_t threads : {1u, 3u}) {
    for (const auto& path : Cases()) {
      const StreamTable c = Load(path);
      const std::vector<Outcome> planar = Decode(c, threads, 0);
      const std::vector<Outcome> paired = Decode(c, threads, 0, nullptr, true);
      ASSERT_EQ(paired.size(), planar.size()) << path.filename();
      const size_t luma = size_t{c.width} * c.height, quarter = luma / 4;
      for (size_t i = 0; i < planar.size(); ++i) {
        ASSERT_EQ(paired[i].status, planar[i].status) << path.filename() << " call " << i;
        if (planar[i].status != CODEC_OK) continue;
        std::vector<uint8_t> expected(planar[i].picture.begin(),
                                      planar[i].picture.begin() + static_cast<ptrdiff_t>(luma));
        for (size_t j = 0; j < quarter; ++j) {
          expected.push_back(planar[i].picture[luma + quarter + j]);  // Cb
          expected.push_back(planar[i].picture[luma + j]);            // Cr
        }
        ASSERT_EQ(paired[i].picture, expected) << path.filename() << " call " << i;
      }
    }
  }
}

// A host that asks for it gets Y, Cr and Cb back to back and cut to the rows it keeps, with the
// samples of the planar pictures.
TEST(HevcStreams, PackedPicturesHoldThePlanarRows) {
  for (const uint32_t threads : {1u, 3u}) {
    for (const auto& path : Cases()) {
      const StreamTable c = Load(path);
      const uint32_t kept = c.height - 2;
      const std::vector<Outcome> planar = Decode(c, threads, 0);
      const std::vector<Outcome> packed = Decode(c, threads, 0, nullptr, false, kept);
      ASSERT_EQ(packed.size(), planar.size()) << path.filename();
      const size_t luma = size_t{c.width} * c.height, quarter = luma / 4;
      const size_t keptLuma = size_t{c.width} * kept, keptQuarter = keptLuma / 4;
      for (size_t i = 0; i < planar.size(); ++i) {
        ASSERT_EQ(packed[i].status, planar[i].status) << path.filename() << " call " << i;
        if (planar[i].status != CODEC_OK) continue;
        const auto from = [&](size_t at) { return planar[i].picture.begin() + ptrdiff_t(at); };
        std::vector<uint8_t> expected(from(0), from(keptLuma));
        expected.insert(expected.end(), from(luma), from(luma + keptQuarter));  // Cr
        expected.insert(expected.end(), from(luma + quarter), from(luma + quarter + keptQuarter));
        ASSERT_EQ(packed[i].picture, expected) << path.filename() << " call " << i;
      }
    }
  }
}

// A failing row stops the rows below it, so that no row waits for ever, whether the row cannot
// be decoded or the entry points lead out of the unit.
TEST(HevcStreams, RowWorkersSurviveDamagedWavefronts) {
  for (const char* name : {"crafted-26-wavefronts", "crafted-28-wavefronts-two-ctbs-wide"}) {
    const StreamTable c =
        Load(std::filesystem::path(ZORIK_HEVC_DATA) / (std::string(name) + ".txt"));
    // The last unit is a picture whose segments have several rows.
    const size_t damaged = c.calls.size() - 1;
    for (const uint32_t threads : {3u, 8u}) {
      for (int eighth = 2; eighth < 8; ++eighth) {
        const Damage flip = [&](size_t call, std::vector<uint8_t>& unit) {
          if (call == damaged) unit[unit.size() * eighth / 8] ^= 0x5a;
        };
        EXPECT_EQ(Decode(c, threads, 1, flip).size(), c.calls.size())
            << name << ", byte at eighth " << eighth << " on " << threads << " threads";
      }
      const Damage cut = [&](size_t call, std::vector<uint8_t>& unit) {
        if (call == damaged) unit.resize(unit.size() / 2);
      };
      const std::vector<Outcome> outcomes = Decode(c, threads, 1, cut);
      ASSERT_EQ(outcomes.size(), c.calls.size()) << name << " cut";
      EXPECT_EQ(outcomes[damaged].status, CODEC_E_STREAM) << name << " cut";
    }
  }
}

// Headers rewritten to name what the lists cannot hold are refused, and the pictures after them
// still come.
TEST(HevcStreams, RefusesRewrittenReferenceHeaders) {
  struct Rewritten {
    const char* name;
    size_t refusedCall;
  };
  // Picture 2 lists one picture by sixteen long-term entries and asks for list entry 16.
  const Rewritten kCases[] = {{"rewritten-long-term-list-entry-16", 2}};
  for (const Rewritten& r : kCases) {
    const StreamTable c =
        Load(std::filesystem::path(ZORIK_HEVC_DATA) / (std::string(r.name) + ".txt"));
    for (const uint32_t threads : {1u, 2u, 8u}) {
      const std::vector<Outcome> outcomes = Decode(c, threads, 0);
      ASSERT_EQ(outcomes.size(), c.calls.size()) << r.name << " on " << threads << " threads";
      EXPECT_EQ(outcomes[0].status, CODEC_OK) << r.name;
      EXPECT_EQ(outcomes[r.refusedCall].status, CODEC_E_STREAM) << r.name;
    }
  }
}

TEST(HevcStreams, DecodeExactlyWithPortableKernels) {
  LimitCpuFeatures(kCpuPortable);
  for (const auto& path : Cases()) {
    const StreamTable c = Load(path);
    EXPECT_EQ(Play(c, 1), -1) << path.filename() << ": first wrong call";
  }
  LimitCpuFeatures(kCpuSse4);
}

}  // namespace
}  // namespace zorik
