// Shared set-up of the fuzz targets: the runtime up once, the log silent (every
// refused input would otherwise print a line), an assertion anywhere in a
// target aborts (so libFuzzer reports it with its input), the input as a
// source of fields, and a bounded typed walk of messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tl/core/buffer.h"
#include "tl/core/msg.h"
#include "tl/core/string.h"

namespace tlfuzz {

// Installs the aborting assertion hook and brings the runtime up; every
// target's LLVMFuzzerInitialize calls it first. No harness calls a reader
// outside its contract, so any assertion is a finding.
void init_runtime();

// The fuzzer's bytes read from the front as little-endian fields; zeros once
// they run out.
struct source_t {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;

  bool empty() const { return pos >= size; }
  uint8_t byte() { return pos < size ? data[pos++] : 0; }
  uint16_t u16() {
    const uint16_t low = byte();
    return uint16_t(low | byte() << 8);
  }
  uint32_t u32() {
    const uint32_t low = u16();
    return low | uint32_t(u16()) << 16;
  }
  uint64_t u64() {
    const uint64_t low = u32();
    return low | uint64_t(u32()) << 32;
  }
  // The next n bytes, or as many as are left.
  std::vector<uint8_t> take(size_t n) {
    const size_t left = size - pos;
    if (n > left) n = left;
    std::vector<uint8_t> out(data + pos, data + pos + n);
    pos += n;
    return out;
  }
  std::vector<uint8_t> rest() { return take(size - pos); }
};

// The fuzzer's bytes as a scoped buffer that borrows them.
struct input : tl::buffer_scope {
  input(const uint8_t* data, size_t size);
};

// A scoped string holding a copy of the text (NUL bytes included).
struct text : tl::string_scope {
  explicit text(const std::string& t);
};

// Reads every node below `parent`, down to the depth limit, through the
// readers that are bounds-safe on interpreted bytes, and with `typed` (a
// validated message) also through the exact-type readers within their contract.
void walk(const tl::msgdata_t* parent, unsigned depth, bool typed);
// Validates, dumps and walks the bytes of one interpreted message (the typed
// walk only when it is valid), and copies a valid one byte for byte.
void check_message(const tl::msg_t* msg);

}  // namespace tlfuzz
