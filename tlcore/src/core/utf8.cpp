// UTF-8: the iterator, and the strict check of texts from outside.
//
// The iterator decodes leniently: overlong forms and surrogates pass, a bad
// continuation byte is reported by an assertion but still decoded, so text
// that is merely odd keeps walking. Only a NUL inside a sequence, a lead byte
// of 0xF8 and up, or a run of continuation bytes with no lead ends the walk.
#include <cstring>

#include "tl/core/debug.h"
#include "tl/core/string.h"

namespace tl {

namespace {

// Decodes the code point starting at cstr; false when the sequence is cut short
// by the terminating NUL or the lead byte cannot start one.
bool utf8_decode(const uint8_t* cstr, uint32_t& code, uint64_t& num_bytes) {
  const uint8_t lead = cstr[0];
  if (lead < 0x80) {
    code = lead;
    num_bytes = 1;
    return true;
  }
  if (lead <= 0xDF) {
    if (cstr[1] == 0) return TL_ASSERT(!"malformed utf8 string");
    TL_ASSERT((cstr[1] & 0xC0) == 0x80);
    code = uint32_t(lead & 0x1F) << 6 | uint32_t(cstr[1] & 0x3F);
    num_bytes = 2;
    return true;
  }
  if (lead <= 0xEF) {
    if (cstr[1] == 0) return TL_ASSERT(!"malformed utf8 string");
    TL_ASSERT((cstr[1] & 0xC0) == 0x80);
    if (cstr[2] == 0) return TL_ASSERT(!"malformed utf8 string");
    TL_ASSERT((cstr[2] & 0xC0) == 0x80);
    code = uint32_t(lead & 0x0F) << 12 | uint32_t(cstr[1] & 0x3F) << 6 | uint32_t(cstr[2] & 0x3F);
    num_bytes = 3;
    return true;
  }
  if (lead <= 0xF7) {
    if (cstr[1] == 0) return TL_ASSERT(!"malformed utf8 string");
    TL_ASSERT((cstr[1] & 0xC0) == 0x80);
    if (cstr[2] == 0) return TL_ASSERT(!"malformed utf8 string");
    TL_ASSERT((cstr[2] & 0xC0) == 0x80);
    if (cstr[3] == 0) return TL_ASSERT(!"malformed utf8 string");
    TL_ASSERT((cstr[3] & 0xC0) == 0x80);
    code = uint32_t(lead & 0x07) << 18 | uint32_t(cstr[1] & 0x3F) << 12 | uint32_t(cstr[2] & 0x3F) << 6 |
           uint32_t(cstr[3] & 0x3F);
    num_bytes = 4;
    return true;
  }
  return TL_ASSERT(!"malformed utf8 string");
}

}  // namespace

void utf8_init(utf8_t& it) {
  it.code = 0;
  it.offset = 0;
  it.num_bytes = 0;
  it.data = nullptr;
}

void utf8_term(utf8_t& it) { utf8_init(it); }

bool utf8_set(utf8_t& it, const char* text, uint64_t offset) {
  if (text == nullptr || text[0] == 0) return false;
  const uint8_t* cstr = reinterpret_cast<const uint8_t*>(text) + offset;
  if (cstr[0] == 0) {
    // At the terminating NUL: stand on the last character instead.
    utf8_t probe{0, offset, 0, text};
    if (!utf8_prev(probe)) return false;
    it = probe;
    return true;
  }
  uint32_t code = 0;
  uint64_t num_bytes = 0;
  if (!utf8_decode(cstr, code, num_bytes)) return false;
  it.code = code;
  it.offset = offset;
  it.num_bytes = num_bytes;
  it.data = text;
  return true;
}

bool utf8_next(utf8_t& it) {
  if (it.data == nullptr) return false;
  const uint64_t offset = it.offset + it.num_bytes;
  const uint8_t* cstr = reinterpret_cast<const uint8_t*>(it.data) + offset;
  if (cstr[0] == 0) return false;
  uint32_t code = 0;
  uint64_t num_bytes = 0;
  if (!utf8_decode(cstr, code, num_bytes)) return false;
  it.code = code;
  it.offset = offset;
  it.num_bytes = num_bytes;
  return true;
}

bool utf8_prev(utf8_t& it) {
  if (it.data == nullptr || it.offset == 0) return false;
  const uint8_t* text = reinterpret_cast<const uint8_t*>(it.data);
  uint64_t start = it.offset - 1;
  if (utf8_is_continuation(text[start])) {
    // Look back for the lead over at most three continuation bytes in all.
    unsigned run = 1;
    for (;;) {
      if (start == 0) return TL_ASSERT(!"malformed utf8 string");
      --start;
      if (!utf8_is_continuation(text[start])) break;
      if (++run > 3) return TL_ASSERT(!"malformed utf8 string");
    }
  }
  uint32_t code = 0;
  uint64_t num_bytes = 0;
  if (!utf8_decode(text + start, code, num_bytes)) return false;
  it.code = code;
  it.offset = start;
  it.num_bytes = num_bytes;
  return true;
}

// ---- [SECTION] Strict form ----------------------------------------------------------------------

size_t utf8_sequence_length(const uint8_t* p, size_t left, uint32_t& code) {
  const uint8_t b0 = p[0];
  if (b0 < 0x80) {
    code = b0;
    return 1;
  }
  size_t n = 0;
  uint32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
    code = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    code = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    code = b0 & 0x07;
    min = 0x10000;
  } else {
    return 0;
  }
  if (left < n) return 0;
  for (size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    code = code << 6 | (p[i] & 0x3F);
  }
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

bool utf8_is_valid(const char* text, size_t n) {
  if (n == 0) return true;
  if (text == nullptr) return false;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  for (size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    uint32_t code = 0;
    const size_t len = utf8_sequence_length(p + i, n - i, code);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool string_is_utf8(const string_t& s) {
  const char* text = string_cstr(s);
  const size_t n = string_length(s);
  return std::memchr(text, 0, n) == nullptr && utf8_is_valid(text, n);
}

}  // namespace tl
