// The digest of a photo's bytes (photodigest.h).
#include "tl/camera/photodigest.h"

#include <farmhash.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tl/core/buffer.h"
#include "tl/core/memory.h"

namespace tl {

namespace {

// Computes a 64-bit FarmHash digest of a photo's bytes, from a stream of writes, a buffer or a
// file descriptor. Blocks of PHOTODIGEST_BLOCK_BYTES are hashed and chained into a state, and
// digest_end adds the short last block and the total length. Blocks are cut at fixed offsets
// however the writes fall, so the three routes agree on the same bytes.
constexpr uint32_t PHOTODIGEST_TAG = make_tag("pdg");

void digest_block(photodigest_t& d, const uint8_t* p, uint64_t n) {
  const uint64_t block = util::Fingerprint64(reinterpret_cast<const char*>(p), size_t(n));
  // Chaining makes the order of blocks count.
  d.state = util::Fingerprint(util::Uint128(d.state, block));
}

// The digest once the last block (`tail`, cut short or empty) is in.
uint64_t digest_end(uint64_t state, const uint8_t* tail, uint32_t filled, uint64_t length) {
  if (filled > 0)
    state = util::Fingerprint(util::Uint128(state, util::Fingerprint64(reinterpret_cast<const char*>(tail), filled)));
  const uint64_t value = util::Fingerprint(util::Uint128(state, length));
  // 0 is kept to mean no digest, so a computed 0 becomes 1.
  return value != 0 ? value : 1;
}

}  // namespace

void photodigest_init(photodigest_t& d) {
  d.state = 0;
  d.length = 0;
  d.block = nullptr;
  d.filled = 0;
  d.failed = false;
}

void photodigest_term(photodigest_t& d) {
  if (d.block) memory_decref(d.block);
  d.block = nullptr;
}

// Keeps the allocated block for the next run; photodigest_term releases it.
void photodigest_reset(photodigest_t& d) {
  d.state = 0;
  d.length = 0;
  d.filled = 0;
  d.failed = false;
}

void photodigest_update(photodigest_t& d, const void* bytes, uint64_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  d.length += n;
  if (d.failed || n == 0) return;
  // Whole blocks straight from the caller's bytes; only a block cut by a
  // write's end is copied.
  while (n > 0) {
    if (d.filled == 0 && n >= PHOTODIGEST_BLOCK_BYTES) {
      digest_block(d, p, PHOTODIGEST_BLOCK_BYTES);
      p += PHOTODIGEST_BLOCK_BYTES;
      n -= PHOTODIGEST_BLOCK_BYTES;
      continue;
    }
    if (!d.block) {
      d.block = static_cast<uint8_t*>(memory_alloc(PHOTODIGEST_BLOCK_BYTES, 16, PHOTODIGEST_TAG, 0));
      if (!d.block) {
        d.failed = true;
        return;
      }
    }
    // Tops the block up to its boundary first: with 10 bytes held, the block lacks 10 fewer than
    // its full size.
    const uint64_t take = std::min<uint64_t>(n, PHOTODIGEST_BLOCK_BYTES - d.filled);
    std::memcpy(d.block + d.filled, p, size_t(take));
    d.filled += uint32_t(take);
    p += take;
    n -= take;
    if (d.filled == PHOTODIGEST_BLOCK_BYTES) {
      digest_block(d, d.block, PHOTODIGEST_BLOCK_BYTES);
      d.filled = 0;
    }
  }
}

uint64_t photodigest_value(const photodigest_t& d) {
  if (d.failed) return 0;
  return digest_end(d.state, d.block, d.filled, d.length);
}

uint64_t compute_photo_digest(const buffer_t& bytes) {
  const uint8_t* p = buffer_ptr(bytes);
  const uint64_t n = p ? buffer_num_bytes(bytes) : 0;
  // Whole blocks straight from the bytes, the last one too: nothing is
  // copied or allocated, so any thread may make it.
  photodigest_t d;
  photodigest_init(d);
  // For two and a half blocks this is two. They leave nothing held, so digest_end can take the
  // half from the buffer, and d owns no memory to release.
  const uint64_t whole = n - n % PHOTODIGEST_BLOCK_BYTES;
  if (whole > 0) photodigest_update(d, p, whole);
  return digest_end(d.state, p ? p + whole : nullptr, uint32_t(n - whole), n);
}

bool compute_photo_digest(int fd, uint64_t& out) {
  out = 0;
  buffer_scope chunk;
  uint8_t* at = nullptr;
  // A multiple of the block size, so full reads are hashed without being copied.
  constexpr size_t bytes = size_t(16) * PHOTODIGEST_BLOCK_BYTES;
  if (!buffer_lock_exact(chunk, bytes, at)) return false;
  photodigest_t d;
  photodigest_init(d);
  bool ok = true;
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(fd, at, bytes, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    photodigest_update(d, at, uint64_t(n));
    offset += off_t(n);
  }
  buffer_unlock(chunk, 0);
  if (ok) out = photodigest_value(d);
  photodigest_term(d);
  // A failed allocation during the updates yields 0 and is reported as failure here.
  return ok && out != 0;
}

}  // namespace tl
