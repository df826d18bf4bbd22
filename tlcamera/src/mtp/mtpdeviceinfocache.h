// The process-wide cache of DeviceInfo payloads already logged.
//
// The first live DeviceInfo record makes it and the last one releases it.
// Each distinct payload (serial number aside) is one camera type, numbered
// from 0 in the order met. Records live on several camera threads at once,
// so every use holds the cache's mutex.
#pragma once

#include <cstdint>

#include "tl/core/array.h"
#include "tl/core/buffer.h"

namespace tl {

struct mtpdeviceinfo_cache_entry_t {
  int type;  // counted from 0
  buffer_t bytes;
};

struct mtpdeviceinfo_cache_t {
  int refcount;  // live DeviceInfo records
  array_t<mtpdeviceinfo_cache_entry_t> entries;
};

// The live-record count and the entry count, read under the lock.
void mtpdeviceinfo_cache_counts(int& refcount, uint64_t& num_entries);

}  // namespace tl
