#include "tl/grid/gridlabel.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tl/camera/camerametadata.h"
#include "tl/grid/grid.h"

namespace tl {

const char* const GRIDLABEL_SEPARATOR = " \xc2\xb7 ";

namespace {

// A serial as its characters: [begin, end) byte ranges of its UTF-8
// sequences, a byte that starts none standing alone.
struct serialtext_t {
  std::string bytes;
  std::vector<size_t> starts;  // of each character, then bytes.size()
  size_t count() const { return starts.size() - 1; }
  // The character n places from the end (0: the last).
  std::string from_end(size_t n) const {
    const size_t i = count() - 1 - n;
    return bytes.substr(starts[i], starts[i + 1] - starts[i]);
  }
  // The last n characters.
  std::string tail(size_t n) const { return bytes.substr(starts[count() - n]); }
  bool letter_or_number(size_t i) const {
    const uint8_t c = uint8_t(bytes[starts[i]]);
    // Beyond ASCII a serial's characters count as letters.
    return c >= 0x80 || std::isalnum(c);
  }
  void chop(size_t n) {
    starts.resize(starts.size() - n);
    bytes.resize(starts.back());
  }
};

serialtext_t serial_text(const string_t& s) {
  serialtext_t t;
  t.bytes.assign(string_cstr(s), string_length(s));
  const uint8_t* p = reinterpret_cast<const uint8_t*>(t.bytes.data());
  for (size_t i = 0; i < t.bytes.size();) {
    t.starts.push_back(i);
    uint32_t code = 0;
    const size_t n = utf8_sequence_length(p + i, t.bytes.size() - i, code);
    i += n ? n : 1;
  }
  t.starts.push_back(t.bytes.size());
  return t;
}

}  // namespace

void gridlabel_serial_tails(const stringarray_t& given, stringarray_t& tails) {
  std::vector<serialtext_t> serials;
  for (size_t i = 0; i < stringarray_size(given); ++i) serials.push_back(serial_text(stringarray_get(given, i)));
  // An ending every serial shares from a separator on ("@studio" of a
  // computer's simulated cameras) tells none apart: it is left off.
  if (serials.size() > 1 &&
      std::none_of(serials.begin(), serials.end(), [](const serialtext_t& s) { return s.count() == 0; })) {
    const serialtext_t& first = serials.front();
    auto shared = [&](size_t n) {
      const std::string c = first.from_end(n);
      return std::all_of(serials.begin(), serials.end(),
                         [&](const serialtext_t& s) { return n < s.count() && s.from_end(n) == c; });
    };
    size_t common = 0;
    while (common < first.count() && shared(common)) ++common;
    // The shared ending from its first separator on.
    size_t from = first.count() - common;
    while (from < first.count() && first.letter_or_number(from)) ++from;
    common = first.count() - from;
    for (serialtext_t& s : serials) s.chop(common);
  }
  size_t longest = 0;
  for (const serialtext_t& s : serials) longest = std::max(longest, s.count());
  size_t length = 1;
  for (; length < longest; ++length) {
    std::set<std::string> seen;
    bool distinct = true;
    for (const serialtext_t& s : serials) {
      if (s.count() == 0) continue;
      if (!seen.insert(s.tail(std::min(length, s.count()))).second) {
        distinct = false;
        break;
      }
    }
    if (distinct) break;
  }
  stringarray_clear(tails);
  for (const serialtext_t& s : serials) {
    size_t n = std::min(length, s.count());
    while (n < s.count() && !s.letter_or_number(s.count() - n)) ++n;
    stringarray_append(tails, s.tail(n).c_str());
  }
}

void gridlabel_cameras(grid_t& grid, const stringarray_t& keys, stringarray_t& labels) {
  stringarray_clear(labels);
  // The grid's cameras by name, for the names asked about.
  std::map<std::string, std::vector<gridcamera_t*>> by_name;
  std::vector<gridcamera_t*> asked;
  for (size_t i = 0; i < stringarray_size(keys); ++i) {
    gridcamera_t* c = grid_find_camera(grid, stringarray_get(keys, i), false);
    asked.push_back(c);
    if (c) by_name[string_cstr(camerametadatarecord_value(c->camera.metadata).name)];
  }
  by_name.erase(std::string());
  for (gridcamera_t* c : grid_cameras(grid)) {
    auto it = by_name.find(string_cstr(camerametadatarecord_value(c->camera.metadata).name));
    if (it != by_name.end()) it->second.push_back(c);
  }
  // The tail of each camera of a shared name, worked out once per name.
  std::map<gridcamera_t*, std::string> tail_of;
  stringarray_scope serials;
  stringarray_scope tails;
  for (const auto& entry : by_name) {
    if (entry.second.size() < 2) continue;
    stringarray_clear(serials);
    for (gridcamera_t* c : entry.second) stringarray_append(serials, c->camera.serial_number);
    gridlabel_serial_tails(serials, tails);
    for (size_t i = 0; i < entry.second.size(); ++i) tail_of[entry.second[i]] = string_cstr(stringarray_get(tails, i));
  }
  string_scope label;
  for (size_t i = 0; i < asked.size(); ++i) {
    gridcamera_t* c = asked[i];
    const string_t& name = c ? camerametadatarecord_value(c->camera.metadata).name : stringarray_get(keys, i);
    if (string_is_empty(name)) {
      stringarray_append(labels, stringarray_get(keys, i));
      continue;
    }
    string_set(label, name);
    auto tail = c ? tail_of.find(c) : tail_of.end();
    if (tail != tail_of.end() && !tail->second.empty()) {
      string_append(label, GRIDLABEL_SEPARATOR);
      string_append(label, tail->second);
    }
    stringarray_append(labels, label);
  }
}

}  // namespace tl
