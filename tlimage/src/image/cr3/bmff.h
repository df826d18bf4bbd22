// A walk over the box tree of an ISO base media file (a CR3 file).
//
// Every box walked is recorded (a parent before its children), and the byte
// ranges that may hold a JPEG preview are collected as candidates: each
// track's first chunk offset with its sample size, then each "PRVW" preview.
// The bytes come from a camera: every box must end inside its parent and the
// file, every field read must lie inside its box, nesting is bounded and every
// step moves forward, so no byte sequence makes the walk overrun or loop.
#pragma once

#include <cstdint>

#include "tl/core/array.h"
#include "tl/core/buffer.h"

namespace tl {

// Boxes nested deeper than this fail; real files nest six levels.
constexpr int32_t BMFF_MAX_DEPTH = 32;

struct bmffbox_t {
  uint64_t size;     // including the header
  char type[5];      // four type bytes as stored and a terminating zero
  uint8_t uuid[16];  // the extended type of a "uuid" box, else zero
  int32_t depth;     // 0 for top-level boxes
};

// One preview candidate: a byte range of the file.
struct bmfftrak_t {
  uint64_t offset;
  uint64_t size;
};

struct bmff_t {
  array_t<bmffbox_t> boxes;   // walk order
  array_t<bmfftrak_t> traks;  // order of discovery
  int32_t trak;               // the candidate of the track being walked, -1 outside a track
};

void bmff_init(bmff_t& bmff);
void bmff_term(bmff_t& bmff);
// Both tables empty, no current track.
void bmff_clear(bmff_t& bmff);
// Walks the box at position (and its children) and moves position past it.
// The box must end by limit (its parent's end); limit beyond the file is
// taken as the file's end.
bool bmff_parse_box(bmff_t& bmff, const buffer_t& bytes, uint64_t& position, int32_t depth, uint64_t limit);
inline bool bmff_parse_box(bmff_t& bmff, const buffer_t& bytes, uint64_t& position, int32_t depth) {
  return bmff_parse_box(bmff, bytes, position, depth, UINT64_MAX);
}

}  // namespace tl
