// Base64 (RFC 4648 alphabet, "=" padding) for byte fields in JSON texts.
//
// Decoding is strict: the texts come from files and API requests, so a
// character outside the alphabet or padding anywhere but the last one or two
// places fails the decode instead of turning into zero bits.
#include <cstring>

#include "tl/core/debug.h"
#include "tl/core/string.h"

namespace tl {

namespace {

constexpr char k_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of each byte in the alphabet, -1 for everything else ("=" included).
struct decodetable_t {
  int8_t value[256];
  constexpr decodetable_t() : value() {
    for (int i = 0; i < 256; ++i) value[i] = -1;
    for (int i = 0; i < 64; ++i) value[uint8_t(k_alphabet[i])] = int8_t(i);
  }
};
constexpr decodetable_t k_decode;

}  // namespace

bool base64_encode(string_t& text, const buffer_t& bytes) {
  string_clear(text);
  const uint64_t n = bytes.num_bytes;
  if (n == 0 || bytes.ptr == nullptr) return false;
  const size_t num_chars = size_t((n + 2) / 3 * 4);
  char* out = nullptr;
  if (!string_lock(text, num_chars, out)) return false;
  const uint8_t* in = bytes.ptr;
  size_t i = 0;
  uint64_t k = 0;
  for (; k + 3 <= n; k += 3) {
    const uint32_t v = uint32_t(in[k]) << 16 | uint32_t(in[k + 1]) << 8 | in[k + 2];
    out[i++] = k_alphabet[(v >> 18) & 63];
    out[i++] = k_alphabet[(v >> 12) & 63];
    out[i++] = k_alphabet[(v >> 6) & 63];
    out[i++] = k_alphabet[v & 63];
  }
  if (n - k == 1) {
    const uint32_t v = uint32_t(in[k]) << 16;
    out[i++] = k_alphabet[(v >> 18) & 63];
    out[i++] = k_alphabet[(v >> 12) & 63];
    out[i++] = '=';
    out[i++] = '=';
  } else if (n - k == 2) {
    const uint32_t v = uint32_t(in[k]) << 16 | uint32_t(in[k + 1]) << 8;
    out[i++] = k_alphabet[(v >> 18) & 63];
    out[i++] = k_alphabet[(v >> 12) & 63];
    out[i++] = k_alphabet[(v >> 6) & 63];
    out[i++] = '=';
  }
  TL_ASSERT(i == num_chars);
  string_unlock(text, i);
  return true;
}

bool base64_decode(buffer_t& bytes, const string_t& text) {
  buffer_clear(bytes);
  const size_t length = string_length(text);
  if (length == 0 || length % 4 != 0) return false;
  const uint8_t* in = reinterpret_cast<const uint8_t*>(string_cstr(text));
  size_t padding = 0;
  if (in[length - 1] == '=') padding = (in[length - 2] == '=') ? 2 : 1;
  const size_t data_chars = length - padding;
  for (size_t i = 0; i < data_chars; ++i)
    if (k_decode.value[in[i]] < 0) return false;
  const size_t num_bytes = length / 4 * 3 - padding;
  uint8_t* out = nullptr;
  if (!buffer_lock(bytes, num_bytes, out)) return false;
  size_t o = 0;
  for (size_t i = 0; i < length; i += 4) {
    uint32_t v = 0;
    for (size_t j = 0; j < 4; ++j) {
      const int8_t d = (i + j < data_chars) ? k_decode.value[in[i + j]] : 0;
      v = v << 6 | uint32_t(d);
    }
    const uint8_t group[3] = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    for (size_t j = 0; j < 3 && o < num_bytes; ++j) out[o++] = group[j];
  }
  buffer_unlock(bytes, num_bytes);
  return true;
}

}  // namespace tl
