// Any byte stream fed to the framer in arbitrary chunks (sizes taken from the
// end of the input, bytes from its front), with occasional resets.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support.h"
#include "tl/core/msgframer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tlfuzz::init_runtime();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  tl::msgframer_t f;
  tl::msgframer_init(f);
  while (in.remaining_bytes() > 0) {
    const size_t want = in.ConsumeIntegralInRange<size_t>(0, 300);
    const bool reset = in.ConsumeIntegralInRange<uint8_t>(0, 31) == 0;
    std::vector<uint8_t> chunk = in.ConsumeBytes<uint8_t>(want);
    if (reset) tl::msgframer_reset(f);
    void* dst = nullptr;
    if (!tl::msgframer_lock(f, chunk.size(), dst)) break;
    // Commit fewer bytes than locked now and then, as a short read would.
    size_t got = chunk.size();
    if (got && (chunk[0] & 0x80) && in.remaining_bytes() > 0) got -= in.ConsumeIntegralInRange<size_t>(0, got);
    if (got) std::memcpy(dst, chunk.data(), got);
    tl::msgframer_unlock(f, got);
    while (tl::msg_t* msg = tl::msgframer_next(f)) tlfuzz::check_message(msg);
  }
  tl::msgframer_term(f);
  return 0;
}
