// The digest of a photo's bytes.
#pragma once

#include <cstdint>

#include "tl/core/buffer.h"

namespace tl {

// The digest of a photo's bytes, which stays with them across a replug, a
// remount or a copy: the 64-bit FarmHash fingerprints of its 64 KiB blocks
// in order, chained through the 128-bit fingerprint, then its length. It is
// made as the bytes are written, so a streamed download (a video of many
// GiB) has one without being read back, and a removal reads the file in
// blocks to compare. Never 0 (0 is "not known"). The photo hash that peers
// compare stays as it is.
constexpr uint64_t PHOTODIGEST_BLOCK_BYTES = 65536;
struct photodigest_t {
  uint64_t state;
  uint64_t length;
  uint8_t* block;  // the bytes of the block not yet whole
  uint32_t filled;
  bool failed;  // no room for the block: the digest is not known
};
void photodigest_init(photodigest_t& d);
void photodigest_term(photodigest_t& d);
// Starts again with no bytes.
void photodigest_reset(photodigest_t& d);
void photodigest_update(photodigest_t& d, const void* bytes, uint64_t n);
// The digest of every byte given since the start; 0 when it is not known.
uint64_t photodigest_value(const photodigest_t& d);
uint64_t compute_photo_digest(const buffer_t& bytes);
// The digest of what the open file holds from its start, read in blocks;
// false when it cannot be read whole.
bool compute_photo_digest(int fd, uint64_t& out);

}  // namespace tl
