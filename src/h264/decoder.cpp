// The core's interface: memory plan, create, decode and the probes.
#include "h264/decoder.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <thread>

#include "common/arena.h"
#include "common/byte_stream.h"
#include "common/cpu.h"
#include "h264/access_unit.h"
#include "h264/context.h"
#include "h264/frame_threads.h"
#include "h264/hidden_data.h"
#include "platform/thread.h"

namespace zorik {

namespace {

using h264::H264FrameStore;
using h264::H264MbInfo;
using h264::H264ThreadCtx;
using h264::MbMotion;

// The smallest width and height, four macroblocks. It also keeps the (columns - 1) * (rows - 1)
// product in LayOutContext above zero: a 64x64 picture gives 3 * 3 = 9 mode bytes.
constexpr uint32_t kMinSize = 64;

// The object behind the opaque handle. It sits at the start of the layout of block 0, in memory
// that the caller supplied, and points to contexts and a pool carved from the same block.
struct H264Instance {
  uint32_t threads = 1;
  std::atomic<uint32_t> hiddenDataEnable{0};
  std::atomic<int32_t> hiddenDataThread{-1};  // the thread that extracted last
  // A decode call holds `busy` while it runs; reset and destroy refuse new calls and wait.
  Monitor calls;
  bool busy = false;
  bool accepting = true;
  std::atomic<std::thread::id> callbackThread{};  // where the output callback runs now
  CodecOutputCallback callback = nullptr;
  void* user = nullptr;
  H264ThreadCtx* contexts[kMaxCodecThreads] = {};         // one a thread
  h264::H264ThreadPool* pool = nullptr;                   // with more than one thread
  std::atomic<const H264ThreadCtx*> delivering{nullptr};  // whose callback runs
  H264FrameStore stores[h264::kMaxStores];
};

// The sizes that follow from the create parameters. The size query and create both lay memory out
// from a Plan, so the two agree on every block.
struct Plan {
  uint32_t width, height, threads, maxRefFrames;
  int storeCount;

  // One stride serves both planes: Cb and Cr share a row side by side, so a chroma row is as wide
  // as a luma row and only the number of rows halves.
  uint32_t Stride() const { return width + 2 * h264::kLumaBorder; }
  // Widened to 64 bits before the multiplication, so that the product cannot wrap in 32.
  uint64_t LumaBytes() const { return uint64_t{Stride()} * (height + 2 * h264::kLumaBorderRows); }
  uint64_t ChromaBytes() const {
    return uint64_t{Stride()} * (height / 2 + 2 * h264::kChromaBorderRows);
  }
  uint64_t Macroblocks() const { return uint64_t{width / 16} * (height / 16); }
  // Frame stores live two to a block, from block 1 on.
  int FrameBlocks() const { return (storeCount + 1) / 2; }
};

// Run by the size query and by create before a Plan is made, so the divisions by 16 there are
// exact.
CodecResult CheckParams(const CodecCreateParams* params) {
  if (!params || !params->streamParams || !params->blockSizeTable) return CODEC_E_NULL_POINTER;
  // Read as signed, so that a huge unsigned value such as 0xFFFFFFFF turns into -1 and fails the
  // range test.
  const auto maxRef = static_cast<int32_t>(*static_cast<const uint32_t*>(params->streamParams));
  const auto threads = static_cast<int32_t>(params->threads);
  if (maxRef > 16 || maxRef < 0 || threads < 1 || threads > kMaxCodecThreads) return CODEC_E_PARAM;
  if (params->width < kMinSize || params->height < kMinSize || params->width % 16 != 0 ||
      params->height % 16 != 0) {
    return CODEC_E_PARAM;
  }
  // A picture beyond the largest level's is not planned: its blocks would outgrow their sizes.
  if (uint64_t{params->width} * params->height > kMaxLumaSamples) return CODEC_E_MEMORY;
  return CODEC_OK;
}

Plan MakePlan(const CodecCreateParams& params) {
  const uint32_t maxRef = *static_cast<const uint32_t*>(params.streamParams);
  // A stream without references still keeps its last picture while the next one decodes.
  const int stores = static_cast<int>(std::max<uint32_t>(1, maxRef) + params.threads);
  return {params.width, params.height, params.threads, maxRef, stores};
}

// A thread's context with its macroblock records and hidden-data buffers.
H264ThreadCtx* LayOutContext(Arena& arena, const Plan& plan) {
  auto* context = arena.Create<H264ThreadCtx>();
  auto* mbs = arena.Take<H264MbInfo>(plan.Macroblocks());
  // For 1920x1088, 120 by 68 macroblocks, this is 4 * 8160 = 32640 bytes, and the mode buffer
  // below takes 119 * 67 = 7973.
  const auto coefficientBytes = static_cast<uint32_t>(4 * plan.Macroblocks());
  const uint32_t modeBytes = (plan.width / 16 - 1) * (plan.height / 16 - 1);
  auto* coefficients = arena.Take<uint8_t>(coefficientBytes);
  auto* modes = arena.Take<uint8_t>(modeBytes);
  auto* unfilteredLuma = arena.Take<uint8_t>(plan.width);
  auto* unfilteredChroma = arena.Take<uint8_t>(plan.width);
  // Tested only after every request has been made. An early return would leave requests out of the
  // total when the arena only counts, and the size query would report too little.
  if (!context || !mbs || !coefficients || !modes || !unfilteredLuma || !unfilteredChroma) {
    return nullptr;
  }
  context->mbs = mbs;
  context->unfilteredLuma = unfilteredLuma;
  context->unfilteredChroma = unfilteredChroma;
  context->hidden.coefficients = coefficients;
  context->hidden.coefficientCapacity = coefficientBytes;
  context->hidden.modes = modes;
  context->hidden.modeCapacity = modeBytes;
  return context;
}

// Block 0: the instance, a context a thread and, with several threads, their pool.
H264Instance* LayOutInstance(Arena& arena, const Plan& plan) {
  auto* instance = arena.Create<H264Instance>();
  bool complete = instance != nullptr;
  H264ThreadCtx* contexts[kMaxCodecThreads] = {};
  for (uint32_t i = 0; i < plan.threads; ++i) {
    contexts[i] = LayOutContext(arena, plan);
    // A failure is remembered, not returned at once, so that the remaining contexts are still
    // counted. `instance` is dereferenced only after `complete` has been checked.
    complete &= contexts[i] != nullptr;
  }
  h264::H264ThreadPool* pool = nullptr;
  if (plan.threads > 1) {
    // Carved only once all before it fitted, so the contexts exist.
    pool = h264::LayOutThreadPool(arena, contexts, static_cast<int>(plan.threads), plan.width / 16);
    complete &= pool != nullptr;
  }
  if (!complete) return nullptr;
  std::copy(contexts, contexts + plan.threads, instance->contexts);
  instance->pool = pool;
  return instance;
}

// False, taking nothing, while a reset or destroy is under way.
bool EnterCall(H264Instance& instance) {
  const auto lock = instance.calls.Lock();
  // The test and the claim happen under one lock. Either this call sees that `accepting` is off,
  // or Quiesce finds `busy` set and waits; no call can slip between the two.
  if (!instance.accepting) return false;
  instance.busy = true;
  return true;
}

// Must follow each successful EnterCall, or a later Quiesce would wait for ever.
void LeaveCall(H264Instance& instance) {
  instance.calls.Update([&] { instance.busy = false; });
}

// Refuses new decode calls and waits until the running one has returned.
void Quiesce(H264Instance& instance) {
  instance.calls.Update([&] { instance.accepting = false; });
  // `accepting` is already off here, so once the wait ends no new call can start until Reset turns
  // it on again.
  instance.calls.WaitUntil([&] { return !instance.busy; });
}

void Callback(H264Instance& instance, CodecResult status, CodecDecodeIo* io) {
  if (!instance.callback) return;
  // Published for the length of the callback, so that H264Dec_Reset can recognise a call made from
  // inside it. The empty id stored afterwards matches no running thread.
  instance.callbackThread.store(std::this_thread::get_id());
  instance.callback(status, io, &instance, 0, instance.user);
  instance.callbackThread.store(std::thread::id{});
}

// The output callback of a worker, in decoding order.
void Deliver(void* owner, CodecResult status, CodecDecodeIo* io, const H264ThreadCtx* ctx) {
  auto* instance = static_cast<H264Instance*>(owner);
  // Set before the callback runs, so that H264Dec_GetHiddenData called from inside it searches the
  // context of the picture being delivered.
  instance->delivering.store(ctx);
  Callback(*instance, status, io);
}

// With a null `store` the requests are only counted. Otherwise the pointers are stored unchecked,
// and create tests the arena's Fits() once the block is laid out.
void LayOutStore(Arena& arena, const Plan& plan, H264FrameStore* store) {
  auto* luma = arena.Take<uint8_t>(plan.LumaBytes());
  auto* chroma = arena.Take<uint8_t>(plan.ChromaBytes());
  auto* motion = arena.Take<MbMotion>(plan.Macroblocks());
  if (store) {
    store->luma = luma;
    store->chroma = chroma;
    store->motion = motion;
  }
}

}  // namespace

CodecResult H264Dec_GetMemSize(CodecCreateParams* params) {
  if (const CodecResult result = CheckParams(params); result != CODEC_OK) return result;
  const Plan plan = MakePlan(*params);
  // Clears the whole table, so that blocks the plan does not use read as 0. The caller's table
  // must hold kMaxCodecBlocks entries.
  std::memset(params->blockSizeTable, 0, kMaxCodecBlocks * sizeof(uint32_t));
  Arena counting;
  LayOutInstance(counting, plan);
  const auto instanceSize = counting.BlockSize();
  if (!instanceSize) return CODEC_E_MEMORY;
  params->blockSizeTable[0] = *instanceSize;
  for (int block = 0; block < plan.FrameBlocks(); ++block) {
    Arena frames;
    // Stores 2 * block and 2 * block + 1; the bound drops the second one in the last block when
    // the count is odd. Create repeats this loop and must keep the same order.
    for (int store = 2 * block; store < std::min(2 * block + 2, plan.storeCount); ++store) {
      LayOutStore(frames, plan, nullptr);
    }
    const auto size = frames.BlockSize();
    if (!size) return CODEC_E_MEMORY;
    params->blockSizeTable[1 + block] = *size;
  }
  return CODEC_OK;
}

CodecResult H264Dec_Create(CodecCreateParams* params, void** handle) {
  if (!handle || !params || !params->blockTable || !params->blockSizeTable ||
      !params->streamParams) {
    return CODEC_E_NULL_POINTER;
  }
  *handle = nullptr;
  if (const CodecResult result = CheckParams(params); result != CODEC_OK) return result;
  const Plan plan = MakePlan(*params);
  uint32_t needed[kMaxCodecBlocks];
  // A copy with its own size table, because the query overwrites that table and the caller's sizes
  // are still needed for the comparison below.
  CodecCreateParams query = *params;
  query.blockSizeTable = needed;
  if (H264Dec_GetMemSize(&query) != CODEC_OK) return CODEC_E_MEMORY;
  for (int i = 0; i < kMaxCodecBlocks; ++i) {
    // An entry is skipped only if it is neither needed nor offered. A block with a size but no use
    // still needs a pointer, and a block larger than needed is accepted.
    if (needed[i] == 0 && params->blockSizeTable[i] == 0) continue;
    if (!params->blockTable[i]) return CODEC_E_NULL_POINTER;
    if (params->blockSizeTable[i] < needed[i]) return CODEC_E_MEMORY;
  }
  Arena arena(params->blockTable[0], params->blockSizeTable[0]);
  H264Instance* instance = LayOutInstance(arena, plan);
  if (!instance) return CODEC_E_MEMORY;
  for (int block = 0; block < plan.FrameBlocks(); ++block) {
    Arena frames(params->blockTable[1 + block], params->blockSizeTable[1 + block]);
    for (int store = 2 * block; store < std::min(2 * block + 2, plan.storeCount); ++store) {
      LayOutStore(frames, plan, &instance->stores[store]);
    }
    if (!frames.Fits()) return CODEC_E_MEMORY;
  }
  const h264::H264DspTable dsp = h264::H264Dec_MakeDspTable(GetCpuFeatures());
  for (uint32_t i = 0; i < plan.threads; ++i) {
    H264ThreadCtx& ctx = *instance->contexts[i];
    ctx.dsp = dsp;
    ctx.width = plan.width;
    ctx.height = plan.height;
    ctx.widthInMbs = plan.width / 16;
    ctx.heightInMbs = plan.height / 16;
    ctx.stride = plan.Stride();
    ctx.limits = {plan.width, plan.height, plan.maxRefFrames};
    ctx.stores = instance->stores;
    ctx.storeCount = plan.storeCount;
    ctx.hidden.lastExtractor = &instance->hiddenDataThread;
    // The context's position in `contexts`, so a value that a thread writes to `lastExtractor`
    // falls within the range that H264Dec_GetHiddenData checks.
    ctx.hidden.thread = static_cast<int32_t>(i);
  }
  instance->threads = plan.threads;
  // Gives H264Dec_GetHiddenData a context before the first delivery. Without a pool Deliver never
  // runs, and this value stays.
  instance->delivering.store(instance->contexts[0]);
  // The workers start last, when nothing else can fail.
  if (instance->pool && !h264::H264Dec_CreateThreadPool(
                            *instance->pool, &instance->hiddenDataEnable, Deliver, instance)) {
    return CODEC_E_MEMORY;
  }
  *handle = instance;
  return CODEC_OK;
}

CodecResult H264Dec_SetOutputCallback(void* handle, CodecOutputCallback callback, void* user) {
  auto* instance = static_cast<H264Instance*>(handle);
  instance->callback = callback;
  instance->user = user;
  return CODEC_OK;
}

CodecResult H264Dec_SetHiddenDataEnable(void* handle, uint32_t enable) {
  if (!handle) return CODEC_E_NULL_POINTER;
  static_cast<H264Instance*>(handle)->hiddenDataEnable.store(enable);
  return CODEC_OK;
}

CodecResult H264Dec_Decode(void* handle, CodecDecodeIo* io) {
  auto* instance = static_cast<H264Instance*>(handle);
  // `results` is checked along with the handle, before EnterCall, so that a rejected call never
  // has `busy` to give back.
  if (!instance || !instance->contexts[0] || !io || !io->results) return CODEC_E_NULL_POINTER;
  if (!io->input || !HasAlignedPlanes(*io)) return CODEC_E_MEMORY;
  // A call refused during a reset or destroy decodes nothing and runs no callback.
  if (!EnterCall(*instance)) return 0;
  CodecResult result = CODEC_OK;
  if (instance->pool) {
    result = h264::H264Dec_DecodeMT(*instance->pool, *io);
  } else {
    H264ThreadCtx& ctx = *instance->contexts[0];
    // Sampled once per access unit, so a switch made while one decodes takes effect with the next.
    ctx.hidden.enabled = instance->hiddenDataEnable.load() != 0;
    // On one thread the decoding status reaches the caller only through the callback; the function
    // itself returns CODEC_OK.
    Callback(*instance, h264::H264Dec_DecodeAccessUnit(ctx, *io), io);
  }
  LeaveCall(*instance);
  return result;
}

uint32_t H264Dec_GetHiddenData(void* handle, uint32_t /*index*/, const uint8_t** block) {
  auto* instance = static_cast<H264Instance*>(handle);
  if (!instance || !block) return CODEC_E_NULL_POINTER;
  if (!instance->hiddenDataEnable.load()) return 0;
  const int32_t extractor = instance->hiddenDataThread.load();
  // -1 means that no thread has extracted anything yet. The index only gates the call; the context
  // searched comes from `delivering`.
  if (extractor < 0 || extractor >= static_cast<int32_t>(instance->threads)) return CODEC_E_PARAM;
  // The picture being delivered, whichever thread extracted last.
  return h264::FindHiddenBlock(*instance->delivering.load(), block);
}

CodecResult H264Dec_GetStreamInfo(uint8_t* nal, uint32_t length, CodecStreamInfo* info) {
  if (!info || !info->ext) return CODEC_E_NULL_POINTER;
  if (!nal) return CODEC_E_MEMORY;
  auto& ext = *static_cast<H264StreamInfoExt*>(info->ext);
  info->width = info->height = 0;
  ext = H264StreamInfoExt{};
  if (length < 1) return 0;
  // Unescapes the caller's buffer in place, so `nal` is changed on return. The reader then starts
  // after the one-byte NAL header.
  const size_t unescaped = length - RemoveEmulationPrevention(nal, length);
  BitReader bits(nal + 1, unescaped - 1);
  return h264::H264Dec_ProbeSps(bits, *info, ext);
}

CodecResult H264Dec_Reset(void* handle) {
  if (!handle) return CODEC_E_NULL_POINTER;
  auto* instance = static_cast<H264Instance*>(handle);
  // From inside the callback nothing can finish while this call waits.
  if (instance->callbackThread.load() == std::this_thread::get_id()) return CODEC_OK;
  // Once this returns no decode call is running, so the pool can be reset; new calls are admitted
  // only after that.
  Quiesce(*instance);
  if (instance->pool) h264::H264Dec_ResetThreadPool(*instance->pool);
  instance->calls.Update([&] { instance->accepting = true; });
  return CODEC_OK;
}

CodecResult H264Dec_Destroy(void* handle) {
  if (!handle) return CODEC_E_NULL_POINTER;
  auto* instance = static_cast<H264Instance*>(handle);
  Quiesce(*instance);
  if (instance->pool) {
    // Goes before the instance is destroyed, since the pool holds the instance as the owner for
    // Deliver and the address of its `hiddenDataEnable`.
    h264::H264Dec_DestroyThreadPool(*instance->pool);
    instance->pool = nullptr;
  }
  // Runs the destructor only. The memory blocks belong to the caller, who may release them after
  // this call.
  std::destroy_at(instance);
  return CODEC_OK;
}

}  // namespace zorik
