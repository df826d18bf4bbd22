// Shared set-up of the fuzz targets: the runtime up once, the log silent (every
// refused input would otherwise print a line), an assertion anywhere in a
// target aborts (so libFuzzer reports it with its input), and a bounded typed
// walk of messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tl/core/buffer.h"
#include "tl/core/msg.h"
#include "tl/core/string.h"

namespace tlfuzz {

// Installs the aborting assertion hook and brings the runtime up; every
// target's LLVMFuzzerInitialize calls it first. No harness calls a reader
// outside its contract, so any assertion is a finding.
void init_runtime();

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
