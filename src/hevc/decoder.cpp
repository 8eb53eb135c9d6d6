// The core's interface: memory plan, create, decode, probes.
#include "hevc/decoder.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "common/arena.h"
#include "common/byte_stream.h"
#include "hevc/access_unit.h"
#include "hevc/context.h"
#include "hevc/row_pool.h"
#include "hevc/stages.h"

namespace zorik {
namespace {

using hevc::Geometry;
using hevc::HevcInstance;
using hevc::HevcPicture;

class HevcFrameThreadSet;

// The handle, in block 0, with what its instances share.
struct HevcDecoder {
  int instanceCount;
  HevcInstance* instances[kMaxCodecThreads];
  hevc::ParameterSetStore* store;
  hevc::SequenceState* seq;
  hevc::FrameSync* sync;
  HevcFrameThreadSet* frameThreads;  // null for one thread
};

constexpr int kPictureBlocksFrom = kMaxCodecThreads;

// Frame threads take the access units round robin. Each reads its unit's headers and sets up its
// picture in submission order, decodes beside the others, waiting for the rows of the pictures
// it predicts from, and delivers in submission order. The caller's thread never waits for a
// worker: a unit is refused while the worker whose turn it is still holds its last one, and the
// stream state passes from unit to unit on the workers, in header order. A worker waits on a
// signal of its own, so that a turn passed on wakes only the worker whose turn it is; a drain
// waits on the monitor's condition.
class HevcFrameThreadSet {
 public:
  explicit HevcFrameThreadSet(HevcDecoder* decoder) : decoder_(*decoder), sync_(*decoder->sync) {}

  bool Start() {
    for (int i = 0; i < decoder_.instanceCount; ++i) {
      workers_[i].owner = this;
      workers_[i].index = i;
      if (!workers_[i].thread.Start(Run, &workers_[i])) return false;
    }
    return true;
  }

  // Takes the unit when the thread whose turn it is has delivered its last one. A unit that is
  // not taken, because that thread is still busy or the threads stop, gets no callback.
  bool HevcDec_SubmitFrame(CodecDecodeIo* io) {
    const uint64_t number = submitted_;
    HevcFrameThread& worker = WorkerOf(number);
    {
      auto lock = monitor_.Lock();
      if (worker.io || stop_) return false;
      worker.io = io;
      worker.number = number;
      ++submitted_;
    }
    worker.signal.Raise();
    return true;
  }

  void HevcDec_WaitFrameThreadsIdle() {
    (void)monitor_.WaitUntil([&] { return outputTurn_ == submitted_ || stop_; });
  }

  void Stop() {
    sync_.Stop();
    monitor_.Update([&] { stop_ = true; });
    for (int i = 0; i < decoder_.instanceCount; ++i) workers_[i].signal.Raise();
    for (int i = 0; i < decoder_.instanceCount; ++i) workers_[i].thread.Join();
  }

 private:
  struct HevcFrameThread {
    HevcFrameThreadSet* owner;
    int index;
    Thread thread;
    Signal signal;
    CodecDecodeIo* io = nullptr;
    uint64_t number = 0;
  };

  HevcFrameThread& WorkerOf(uint64_t number) { return workers_[number % decoder_.instanceCount]; }

  static void Run(void* argument) {
    auto& worker = *static_cast<HevcFrameThread*>(argument);
    worker.owner->HevcDec_FrameThreadMain(worker);
  }

  static void HeadersRead(void* context) {
    auto* self = static_cast<HevcFrameThreadSet*>(context);
    HevcFrameThread* next;
    {
      auto lock = self->monitor_.Lock();
      next = &self->WorkerOf(++self->headerTurn_);
    }
    next->signal.Raise();
  }

  // Returns with the lock held, false once the threads stop.
  template <typename Condition>
  bool Await(HevcFrameThread& worker, std::unique_lock<std::mutex>& lock, Condition condition) {
    worker.signal.Wait(lock, [&] { return stop_ || condition(); });
    return !stop_;
  }

  void HevcDec_FrameThreadMain(HevcFrameThread& worker) {
    HevcInstance& in = *decoder_.instances[worker.index];
    for (;;) {
      CodecDecodeIo* io;
      uint64_t number;
      {
        auto lock = monitor_.Lock();
        if (!Await(worker, lock, [&] { return worker.io && headerTurn_ == worker.number; })) {
          return;
        }
        io = worker.io;
        number = worker.number;
      }
      const CodecResult status = hevc::HevcDec_DecodeAccessUnit(in, *io, true, HeadersRead, this);
      {
        auto lock = monitor_.Lock();
        if (!Await(worker, lock, [&] { return outputTurn_ == number; })) return;
      }
      if (in.callback) in.callback(status, io, &decoder_, 0, in.user);
      hevc::HevcDec_DpbRelease(in);  // also after a stream error, as with one thread
      HevcFrameThread* next;
      monitor_.Update([&] {
        next = &WorkerOf(++outputTurn_);
        worker.io = nullptr;
      });
      next->signal.Raise();
    }
  }

  HevcDecoder& decoder_;
  hevc::FrameSync& sync_;
  Monitor monitor_;  // guards the jobs, the turns and `stop_`
  HevcFrameThread workers_[kMaxCodecThreads];
  uint64_t submitted_ = 0;  // changed by the caller's thread under the lock
  uint64_t headerTurn_ = 0;
  uint64_t outputTurn_ = 0;
  bool stop_ = false;
};

CodecResult CheckParams(const CodecCreateParams& params, Geometry& geometry) {
  const auto* stream = static_cast<const HevcStreamParams*>(params.streamParams);
  if (params.threads < 1 || params.threads > kMaxCodecThreads) return CODEC_E_PARAM;
  if (params.threadingMode > 1) return CODEC_E_PARAM;
  if (static_cast<int32_t>(stream->maxDpb) > hevc::kMaxDpbPictures ||
      static_cast<int32_t>(stream->maxDpb) < 0) {
    return CODEC_E_PARAM;
  }
  if (stream->log2CtbSize < 3 || stream->log2CtbSize > 6) return CODEC_E_PARAM;
  if (params.width == 0 || params.height == 0) return CODEC_E_PARAM;
  // A picture whose planes and maps the core cannot plan.
  if (uint64_t{params.width} * params.height > kMaxLumaSamples || params.width > 16888 ||
      params.height > 16888) {
    return CODEC_E_MEMORY;
  }
  geometry.width = static_cast<int>(params.width);
  geometry.height = static_cast<int>(params.height);
  geometry.alignedWidth = AlignUp(geometry.width, 8);
  geometry.alignedHeight = AlignUp(geometry.height, 8);
  geometry.log2CtbSize = static_cast<int>(stream->log2CtbSize);
  geometry.highBitDepth = stream->highBitDepth ? 1 : 0;
  geometry.maxDpb = static_cast<int>(stream->maxDpb);
  // Threads above 4 round down to an even count. Row workers come in one group of up to 4, or
  // in two groups, each with its frame thread.
  const int threads = params.threads > 4 ? static_cast<int>(params.threads & ~1u)
                                         : static_cast<int>(params.threads);
  const bool rowWorkers = params.threadingMode == 1 && threads > 1;
  geometry.instances = !rowWorkers ? threads : threads > hevc::kMaxRowWorkers ? 2 : 1;
  geometry.rowWorkers = !rowWorkers ? 0 : threads / geometry.instances;
  geometry.pictures = geometry.maxDpb + geometry.instances + 1;
  return CODEC_OK;
}

// One instance and its maps, in its own block; block 0 holds the handle's records first.
HevcInstance* HevcDec_PlanInstance(Arena& arena, const Geometry& g) {
  auto* in = arena.Create<HevcInstance>();
  const int w4 = g.widthIn4(), h4 = g.heightIn4();
  const int ctbs = g.ctbs();
  const int w64 = AlignUp(g.alignedWidth, 64) / 4, h64 = AlignUp(g.alignedHeight, 64) / 4;
  auto* blocks = arena.Take<hevc::BlockInfo>(uint64_t(w4) * h4);
  auto* motion = arena.Take<hevc::HevcPuMotion>(uint64_t(w4) * h4);
  auto* ctbInfo = arena.Take<hevc::CtbInfo>(ctbs);
  auto* sao = arena.Take<hevc::HevcSaoParams>(ctbs);
  auto* rsToTs = arena.Take<int32_t>(ctbs + 1);
  auto* tsToRs = arena.Take<int32_t>(ctbs + 1);
  auto* tileId = arena.Take<int32_t>(ctbs + 1);
  auto* zs = arena.Take<int32_t>(uint64_t(w64) * h64);
  auto* factors = arena.Take<uint8_t>(4 * 6 * 32 * 32);
  uint8_t* lines[3];
  uint8_t* unfiltered[3];
  int lineStride[3];
  for (int c = 0; c < 3; ++c) {
    const int width = c ? g.alignedWidth / 2 : g.alignedWidth;
    lineStride[c] = AlignUp(width + 32, 32) << g.highBitDepth;
    const int rows = (c ? 32 : 64) + 2;
    lines[c] = arena.Take<uint8_t>(uint64_t(lineStride[c]) * rows + 64);
    unfiltered[c] = arena.Take<uint8_t>(uint64_t(lineStride[c]) + 64);
  }
  // Read-ahead records, only with frame threads.
  const int maxSegments = g.instances > 1 ? ctbs : 0;
  const int maxHeaders = std::min(ctbs, 1024) * (g.instances > 1);
  auto* segments = arena.Take<hevc::Segment>(maxSegments);
  auto* headers = arena.Take<hevc::HevcSliceHeader>(maxHeaders);
  // Row workers: the progress and result of each row, and where the rows lie.
  const int rows = g.rowWorkers ? g.ctbRows() : 0;
  auto* progress = arena.Take<int32_t>(rows);
  auto* results = arena.Take<int32_t>(rows);
  auto* entryPoints = arena.Take<uint32_t>(rows);
  auto* substreams = arena.Take<hevc::Substream>(rows);
  auto* pool = g.rowWorkers ? arena.Create<hevc::HevcRowPool>(progress, results, rows) : nullptr;
  if (!in) return nullptr;
  in->rows = pool;
  in->entryPoints = entryPoints;
  in->maxEntryPoints = rows;
  in->substreams = substreams;
  in->maxSubstreams = rows;
  in->geometry = g;
  in->blocks = blocks;
  in->motion = motion;
  in->ctbs = ctbInfo;
  in->sao = sao;
  in->tiles.ctbAddrRsToTs = rsToTs;
  in->tiles.ctbAddrTsToRs = tsToRs;
  in->tiles.tileId = tileId;
  in->tiles.minTbAddrZs = zs;
  in->scalingFactor = reinterpret_cast<uint8_t(*)[6][32 * 32]>(factors);
  for (int c = 0; c < 3; ++c) {
    // A margin in front of each row for the left neighbours.
    in->saoLines[c] = lines[c] ? lines[c] + 32 : nullptr;
    in->saoLineStride[c] = lineStride[c];
    in->unfilteredLines[c] = unfiltered[c] ? unfiltered[c] + 32 : nullptr;
  }
  in->segments = segments;
  in->maxSegments = maxSegments;
  in->headers = headers;
  in->maxHeaders = maxHeaders;
  return in;
}

// Block 0: the handle's records, then instance 0.
HevcDecoder* LayOutHandle(Arena& arena, const Geometry& g) {
  auto* decoder = arena.Create<HevcDecoder>();
  auto* store = arena.Create<hevc::ParameterSetStore>();
  auto* seq = arena.Create<hevc::SequenceState>();
  auto* sync = arena.Create<hevc::FrameSync>();
  if (decoder) decoder->sync = sync;
  auto* threads = g.instances > 1 ? arena.Create<HevcFrameThreadSet>(decoder) : nullptr;
  auto* dpb = arena.Take<HevcPicture*>(g.pictures);
  HevcInstance* first = HevcDec_PlanInstance(arena, g);
  if (!decoder || !store || !seq || !sync || !dpb || !first || (g.instances > 1 && !threads)) {
    return nullptr;
  }
  decoder->store = store;
  decoder->seq = seq;
  decoder->sync = sync;
  decoder->frameThreads = threads;
  decoder->instanceCount = g.instances;
  decoder->instances[0] = first;
  first->dpb = dpb;
  return decoder;
}

HevcPicture* HevcDec_PlanPicture(Arena& arena, const Geometry& g) {
  auto* picture = arena.Create<HevcPicture>();
  auto* motion = arena.Take<hevc::HevcPuMotion>(uint64_t(g.widthIn16()) * g.heightIn16());
  auto* sliceRefs = arena.Take<hevc::HevcSliceRefs>(hevc::kMaxSlicesPerPicture + 1);
  auto* ctbRefs = arena.Take<hevc::HevcSliceRefs*>(g.ctbs());
  uint8_t* planes[3];
  int strides[3];
  for (int c = 0; c < 3; ++c) {
    const int width = c ? g.alignedWidth / 2 : g.alignedWidth;
    const int height = c ? g.alignedHeight / 2 : g.alignedHeight;
    strides[c] = AlignUp(width + 32, 32) << g.highBitDepth;
    planes[c] = arena.Take<uint8_t>(uint64_t(strides[c]) * (height + 32));
  }
  if (!picture) return nullptr;
  picture->motion = motion;
  picture->sliceRefs = sliceRefs;
  picture->ctbSliceRefs = ctbRefs;
  for (int c = 0; c < 3; ++c) {
    picture->planes[c] = planes[c];
    picture->strides[c] = strides[c];
  }
  return picture;
}

bool Measure(const Geometry& g, uint32_t* sizes) {
  std::fill_n(sizes, kMaxCodecBlocks, 0u);
  auto measure = [](auto layOut) -> std::optional<uint32_t> {
    Arena arena;
    layOut(arena);
    return arena.BlockSize();
  };
  const auto handle = measure([&](Arena& a) { LayOutHandle(a, g); });
  const auto instance = measure([&](Arena& a) { HevcDec_PlanInstance(a, g); });
  const auto picture = measure([&](Arena& a) { HevcDec_PlanPicture(a, g); });
  if (!handle || !instance || !picture) return false;
  sizes[0] = *handle;
  for (int i = 1; i < g.instances; ++i) sizes[i] = *instance;
  for (int i = 0; i < g.pictures; ++i) sizes[kPictureBlocksFrom + i] = *picture;
  return true;
}

// Ends the frame threads and the row workers that are running, and refuses all further input.
void HevcDec_StopThreads(HevcDecoder& decoder) {
  if (decoder.frameThreads) {
    decoder.frameThreads->Stop();
    decoder.frameThreads->~HevcFrameThreadSet();
    decoder.frameThreads = nullptr;
  }
  for (int i = 0; i < decoder.instanceCount; ++i) {
    HevcInstance* in = decoder.instances[i];
    if (!in || !in->rows) continue;
    in->rows->~HevcRowPool();
    in->rows = nullptr;
  }
  decoder.sync->Stop();
}

// Starts the row workers of every instance, then the frame threads. A thread that cannot be
// started ends the ones that were, once, and leaves no handle.
bool HevcDec_StartThreads(HevcDecoder& decoder, int rowWorkers) {
  bool started = true;
  for (int i = 0; i < decoder.instanceCount && started; ++i) {
    hevc::HevcRowPool* pool = decoder.instances[i]->rows;
    started = !pool || pool->HevcDec_CreateRowPool(rowWorkers);
  }
  if (started && decoder.frameThreads) started = decoder.frameThreads->Start();
  if (!started) HevcDec_StopThreads(decoder);
  return started;
}

CodecResult CheckIo(const CodecDecodeIo* io) {
  if (!io || !io->results) return CODEC_E_NULL_POINTER;
  if (!io->input || !HasAlignedPlanes(*io)) return CODEC_E_MEMORY;
  return CODEC_OK;
}

// The probes read a copy, so that the caller's bytes stay as they are.
template <typename Probe>
CodecResult ProbeCopy(const uint8_t* nal, uint32_t length, CodecStreamInfo* info, Probe probe) {
  if (!info || !info->ext) return CODEC_E_NULL_POINTER;
  if (!nal) return CODEC_E_MEMORY;
  uint8_t copy[8192];
  const size_t size = std::min<size_t>(length, sizeof(copy));
  if (size < 2) return 0;
  std::memcpy(copy, nal, size);
  const size_t removed = RemoveEmulationPrevention(copy, size);
  hevc::HevcBitReader bits = hevc::HevcDec_BitReaderInitNal(copy, size - removed);
  return static_cast<CodecResult>(probe(bits, *info));
}

}  // namespace

CodecResult HevcDec_GetMemSize(CodecCreateParams* params) {
  if (!params || !params->streamParams || !params->blockSizeTable) return CODEC_E_NULL_POINTER;
  Geometry geometry;
  if (const CodecResult result = CheckParams(*params, geometry); result != CODEC_OK) {
    return result;
  }
  return Measure(geometry, params->blockSizeTable) ? CODEC_OK : CODEC_E_MEMORY;
}

CodecResult HevcDec_Create(CodecCreateParams* params, void** handle) {
  if (!params || !params->blockTable || !params->blockSizeTable || !handle) {
    return CODEC_E_NULL_POINTER;
  }
  *handle = nullptr;
  if (!params->streamParams) return CODEC_E_NULL_POINTER;
  Geometry geometry;
  if (const CodecResult result = CheckParams(*params, geometry); result != CODEC_OK) {
    return result;
  }
  uint32_t sizes[kMaxCodecBlocks];
  if (!Measure(geometry, sizes)) return CODEC_E_MEMORY;
  for (int i = 0; i < kMaxCodecBlocks; ++i) {
    if (sizes[i] && (!params->blockTable[i] || params->blockSizeTable[i] < sizes[i])) {
      return CODEC_E_MEMORY;
    }
  }
  Arena arena(params->blockTable[0], params->blockSizeTable[0]);
  HevcDecoder* decoder = LayOutHandle(arena, geometry);
  if (!decoder || !decoder->instances[0]) return CODEC_E_MEMORY;
  decoder->seq->irapPoc = hevc::kNoIrap;
  decoder->sync->threaded = geometry.instances > 1;
  HevcPicture** dpb = decoder->instances[0]->dpb;
  for (int i = 1; i < geometry.instances; ++i) {
    Arena instanceArena(params->blockTable[i], params->blockSizeTable[i]);
    decoder->instances[i] = HevcDec_PlanInstance(instanceArena, geometry);
    if (!decoder->instances[i]) return CODEC_E_MEMORY;
  }
  for (int i = 0; i < geometry.pictures; ++i) {
    Arena pictureArena(params->blockTable[kPictureBlocksFrom + i],
                       params->blockSizeTable[kPictureBlocksFrom + i]);
    dpb[i] = HevcDec_PlanPicture(pictureArena, geometry);
    if (!dpb[i]) return CODEC_E_MEMORY;
    dpb[i]->progress.store(hevc::kAllRows);
  }
  const hevc::HevcCpuFlags cpu = hevc::HevcDec_CpuFeatures();
  for (int i = 0; i < geometry.instances; ++i) {
    HevcInstance& in = *decoder->instances[i];
    in.handle = decoder;
    in.cpu = cpu;
    in.store = decoder->store;
    in.seq = decoder->seq;
    in.sync = decoder->sync;
    in.dpb = dpb;
    in.dpbSize = geometry.pictures;
  }
  if (!HevcDec_StartThreads(*decoder, geometry.rowWorkers)) return CODEC_E_MEMORY;
  *handle = decoder;
  return CODEC_OK;
}

CodecResult HevcDec_SetOutputCallback(void* handle, CodecOutputCallback callback, void* user) {
  if (!handle) return CODEC_E_NULL_POINTER;
  auto* decoder = static_cast<HevcDecoder*>(handle);
  for (int i = 0; i < decoder->instanceCount; ++i) {
    decoder->instances[i]->callback = callback;
    decoder->instances[i]->user = user;
  }
  return CODEC_OK;
}

CodecResult HevcDec_Decode(void* handle, CodecDecodeIo* io) {
  if (!handle) return CODEC_E_NULL_POINTER;
  if (const CodecResult result = CheckIo(io); result != CODEC_OK) return result;
  auto* decoder = static_cast<HevcDecoder*>(handle);
  if (decoder->sync->Stopping()) return CODEC_BUSY;
  if (decoder->frameThreads) {
    // A refused unit is handed in again later; the stream errors of a unit taken reach the caller
    // only through the callback.
    return decoder->frameThreads->HevcDec_SubmitFrame(io) ? CODEC_OK : CODEC_BUSY;
  }
  HevcInstance& in = *decoder->instances[0];
  const CodecResult status = hevc::HevcDec_DecodeAccessUnit(in, *io, false, nullptr, nullptr);
  if (in.callback) in.callback(status, io, decoder, 0, in.user);
  // Released after a stream error too: the core takes further units, and the picture and the
  // references it held would otherwise keep their buffers until it is destroyed.
  hevc::HevcDec_DpbRelease(in);
  // One thread reports a stream error as a refused unit as well.
  return status == CODEC_E_STREAM ? CODEC_BUSY : CODEC_OK;
}

CodecResult HevcDec_Flush(void* handle) {
  if (!handle) return CODEC_E_NULL_POINTER;
  auto* decoder = static_cast<HevcDecoder*>(handle);
  if (decoder->frameThreads) decoder->frameThreads->HevcDec_WaitFrameThreadsIdle();
  return CODEC_OK;
}

CodecResult HevcDec_Destroy(void* handle) {
  if (!handle) return CODEC_OK;
  HevcDec_StopThreads(*static_cast<HevcDecoder*>(handle));
  return CODEC_OK;
}

CodecResult HevcDec_ParseSpsInfo(const uint8_t* nal, uint32_t length, CodecStreamInfo* info) {
  if (info && info->ext && nal) info->width = info->height = 0;
  return ProbeCopy(nal, length, info, hevc::HevcDec_ProbeSps);
}

CodecResult HevcDec_ParsePpsInfo(const uint8_t* nal, uint32_t length, CodecStreamInfo* info) {
  return ProbeCopy(nal, length, info, hevc::HevcDec_ProbePps);
}

}  // namespace zorik
