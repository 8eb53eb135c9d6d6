// Flags and counters that one thread reads without the lock under which another writes them.
#pragma once

#include <atomic>
#include <type_traits>

namespace zorik {

// Sequentially consistent, so that of two threads that each store one word and then load the
// other's, at least one sees the other's store.
template <typename T>
void Sync_StoreFenced(std::atomic<T>& word, std::type_identity_t<T> value) {
  word.store(value, std::memory_order_seq_cst);
}

template <typename T>
T Sync_LoadFenced(const std::atomic<T>& word) {
  return word.load(std::memory_order_seq_cst);
}

}  // namespace zorik
