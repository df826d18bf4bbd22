// Any bytes as one message: interpret, validate, dump and read every node.
#include <cstddef>
#include <cstdint>

#include "support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tlfuzz::init_runtime();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const tl::msg_t* msg = tl::msg_interpret(static_cast<const void*>(data), size);
  if (msg) tlfuzz::check_message(msg);
  return 0;
}
