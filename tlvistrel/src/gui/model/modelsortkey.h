// The sort key of a table cell (role 257): the number behind a cell that
// shows one ("1/250", "f/5.6", "-0.7", "45 %", "5500K", "8.00 MB", a date),
// else the cell's text; a blank cell has none.
//
// Numbers sort before texts and texts before blanks (empty texts among
// them), so a column sorts by value whatever a few of its cells hold
// ("Auto" among ISO values). Texts compare by their UTF-8 bytes (code point
// order), so a sort builds no QString; a name's runs of digits compare as
// the numbers they write (VLP_2 before VLP_10). A key's text points into the
// record it was read from and is valid while that record is unchanged. The
// proxies compare keys directly; the fingerprints let a model tell which of
// a row's cells an update changed.
#pragma once

#include <QVariant>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tl/core/string.h"

struct modelsortkey_t {
  enum kind_t : uint8_t { NONE, INTEGER, REAL, TEXT, NAME };
  kind_t kind;
  int64_t integer;
  double real;
  const char* text;  // UTF-8, not owned
  uint32_t length;
};

modelsortkey_t modelsortkey_none();
modelsortkey_t modelsortkey_integer(int64_t value);
modelsortkey_t modelsortkey_real(double value);
// An empty text has no key: it sorts with the blanks.
modelsortkey_t modelsortkey_text(const tl::string_t& text);
// A text of static storage.
modelsortkey_t modelsortkey_literal(const char* text);
// A name: a text whose runs of digits sort by their value, its other runs
// as a text's; names that differ only in leading zeros ("VLP_01", "VLP_1")
// fall back to their bytes. An empty name has no key.
modelsortkey_t modelsortkey_name(const tl::string_t& text);
// The number a camera's value text stands for: an optional "f/", a signed
// decimal, a fraction ("1/250") or a whole number and a fraction ("1 1/3"),
// then at most a unit ("s", "K", "mm", " %", "\""); any other text is a text
// key, an empty one none.
modelsortkey_t modelsortkey_value(const tl::string_t& text);
// A date and time written with its fields in the order year, month, day,
// hour, minute, second and optional milliseconds ("20240501 10:11:12.345",
// the camera's "2024:05:01 10:11:12") as one whole number that sorts as the
// instants do; any other text is a text key, an empty one none.
modelsortkey_t modelsortkey_datetime(const tl::string_t& text);

// Below 0, 0 or above 0 as `a` sorts before, with or after `b`.
int modelsortkey_compare(const modelsortkey_t& a, const modelsortkey_t& b, Qt::CaseSensitivity cs);
// What role 257 answers: a whole number, a real number, a text (a name's
// too) or nothing.
QVariant modelsortkey_variant(const modelsortkey_t& key);
// Fingerprints of what a cell shows: equal inputs give equal fingerprints,
// different ones differ but for a 64-bit collision. A model hashes the
// fields a cell is made of (cheaper than its key), or the key itself.
uint64_t modelsortkey_fingerprint(const modelsortkey_t& key);

inline uint64_t modelsortkey_mix(uint64_t fingerprint, uint64_t value) {
  const uint64_t h = (fingerprint ^ value) * 0xbf58476d1ce4e5b9ull;
  return h ^ (h >> 31);
}

// Eight bytes at a time: the fingerprints run over every cell of a row at
// every update.
inline uint64_t modelsortkey_mix(uint64_t fingerprint, const char* text, size_t length) {
  uint64_t h = modelsortkey_mix(fingerprint, uint64_t(length));
  for (; length >= 8; text += 8, length -= 8) {
    uint64_t w;
    std::memcpy(&w, text, 8);
    h = modelsortkey_mix(h, w);
  }
  if (length == 0) return h;
  uint64_t w = 0;
  std::memcpy(&w, text, length);
  return modelsortkey_mix(h, w);
}

inline uint64_t modelsortkey_mix(uint64_t fingerprint, const tl::string_t& text) {
  return modelsortkey_mix(fingerprint, tl::string_cstr(text), tl::string_length(text));
}

// A fingerprint as a table keeps it for each cell it shows: half the bytes
// of a row, and a change that goes unseen (a stale cell until it is next
// drawn) once in four billion.
inline uint32_t modelsortkey_fold(uint64_t fingerprint) { return uint32_t(fingerprint ^ (fingerprint >> 32)); }

// Copies the `n` fingerprints of `now`, folded, over `shown` and calls
// changed(first, last) once for each run of columns where they differ.
template <typename F>
void modelsortkey_changes(const uint64_t* now, uint32_t* shown, int n, F&& changed) {
  int column = 0;
  while (column < n) {
    if (modelsortkey_fold(now[column]) == shown[column]) {
      ++column;
      continue;
    }
    const int first = column;
    while (column < n && modelsortkey_fold(now[column]) != shown[column]) {
      shown[column] = modelsortkey_fold(now[column]);
      ++column;
    }
    changed(first, column - 1);
  }
}
