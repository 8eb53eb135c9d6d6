// The mutex services of the front: a mutex made in storage that the caller owns.
#pragma once

#include <mutex>
#include <optional>

namespace zorik {

using MutexStorage = std::optional<std::mutex>;

inline void QB_InitializeMutex(MutexStorage* storage) { storage->emplace(); }
inline void QB_EnterMutex(MutexStorage* storage) { (*storage)->lock(); }
inline void QB_LeaveMutex(MutexStorage* storage) { (*storage)->unlock(); }
inline void QB_DeleteMutex(MutexStorage* storage) { storage->reset(); }

}  // namespace zorik
