// A sink that keeps what the library tells it, from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "zorik/zorik.h"

namespace zorik::test {

// Keeps a deep copy of what a decoder reports, so that a test can examine it after the callback
// has returned. The callbacks append under one mutex and the getters copy under the same one, so a
// test may ask while a worker thread is still delivering.
struct DeliveredPicture {
  ZorikPicture picture;
  // Copied out of picture.data; read the samples here, since that pointer is the library's and its
  // buffer may have changed since.
  std::vector<uint8_t> samples;
  std::vector<uint8_t> hidden;
  ZorikInputFrame input;
  std::vector<uint8_t> inputBytes;
};

class RecordingSink : public Tenvo::IZRDecodeSink {
 public:
  void OnStatus(uint32_t status) override {
    std::lock_guard lock(mutex_);
    statuses_.push_back(status);
  }

  void OnIdle() override {
    std::lock_guard lock(mutex_);
    ++idles_;
  }

  void OnPicture(const ZorikOutputFrame* output, const ZorikInputFrame* input) override {
    std::lock_guard lock(mutex_);
    // Reads the first picture without looking at pictureCount, so a delivery must hold at least
    // one.
    const ZorikPicture& picture = output->pictures[0];
    pictures_.push_back({picture,
                         {picture.data, picture.data + picture.size},
                         {output->hiddenData, output->hiddenData + output->hiddenDataLength},
                         *input,
                         {input->data, input->data + input->length}});
  }

  std::vector<uint32_t> Statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
  }

  std::vector<DeliveredPicture> Pictures() const {
    std::lock_guard lock(mutex_);
    return pictures_;
  }

  int Idles() const {
    std::lock_guard lock(mutex_);
    return idles_;
  }

 private:
  // Mutable so that the const getters can lock it.
  mutable std::mutex mutex_;
  std::vector<uint32_t> statuses_;
  std::vector<DeliveredPicture> pictures_;
  int idles_ = 0;
};

}  // namespace zorik::test
