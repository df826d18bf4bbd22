// Writes the seed corpora of fuzz_msg and fuzz_framer with the message builder:
//   seeds_msg <corpus folder>   (the folder holding fuzz_msg/ and fuzz_framer/)
#include <cstring>
#include <string>
#include <vector>

#include "seeds.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/runtime.h"

using namespace tl;

namespace {

using bytes = std::vector<uint8_t>;

// The root type is a parameter so that a message can also be an array at the top. The message type
// is left as the builder set it, and a failed build gives an empty vector.
template <typename F>
bytes build(uint16_t id, msgdatatype_t root, F&& fill) {
  msgbuilder_t b;
  msgbuilder_init(b);
  msgbuilder_lock(b);
  msgbuilder_begin(b, id, root);
  fill(b);
  msg_t* msg = nullptr;
  bytes out;
  if (msgbuilder_end(b, &msg) && msg) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(msg);
    out.assign(p, p + msg_num_bytes(msg));
  }
  msgbuilder_unlock(b);
  msgbuilder_term(b);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string dir = tlseeds::corpus_folder(argc, argv, {"fuzz_msg", "fuzz_framer"});
  if (dir.empty()) return 2;
  init();

  const bytes empty = build(1, MSGDATATYPE_Object, [](msgbuilder_t&) {});
  const bytes scalars = build(2, MSGDATATYPE_Object, [](msgbuilder_t& b) {
    msgbuilder_add(b, 1, true);
    msgbuilder_add(b, 2, -7);
    msgbuilder_add(b, 3, 7u);
    msgbuilder_add(b, 4, (long long)-1);
    // 0xFFFFFFFFFF is 2^40 - 1, too large for 32 bits, so the upper half of the 64-bit value is
    // used as well.
    msgbuilder_add(b, 5, 0xFFFFFFFFFFull);
    msgbuilder_add(b, 6, -2.5f);
  });
  const bytes texts = build(3, MSGDATATYPE_Object, [](msgbuilder_t& b) {
    string_t s = string_make("abc");
    msgbuilder_add(b, 1, s);
    string_t e = string_make("");
    msgbuilder_add(b, 2, e);
    stringarray_t sa;
    stringarray_init(sa);
    stringarray_append(sa, "x");
    stringarray_append(sa, "yz");
    msgbuilder_add(b, 3, sa);
    stringarray_term(sa);
    // Holds a zero byte and 0xFF, so the length has to come from the buffer and not from a
    // terminator.
    const uint8_t raw[] = {0, 1, 2, 0xFF};
    buffer_t r = buffer_make(raw, sizeof raw);
    msgbuilder_add(b, 4, r);
  });
  const bytes nested = build(4, MSGDATATYPE_Array, [](msgbuilder_t& b) {
    // Opens array, object, array, object for i = 0 to 3, so field 9 lands in an object four levels
    // below the root array. The matching four ends return to the root, where an empty object
    // follows as a sibling.
    for (int i = 0; i < 4; ++i) msgbuilder_begin(b, 0, i % 2 ? MSGDATATYPE_Object : MSGDATATYPE_Array);
    msgbuilder_add(b, 9, 1u);
    for (int i = 0; i < 4; ++i) msgbuilder_end(b, nullptr);
    msgbuilder_begin(b, 0, MSGDATATYPE_Object);
    msgbuilder_end(b, nullptr);
  });
  // A fixed-size node without its payload: interpreted, never valid, and
  // only the bounds-safe readers may walk it.
  bytes payloadless = build(5, MSGDATATYPE_Object, [](msgbuilder_t& b) {
    msgbuilder_add(b, 1, 5);
    msgbuilder_add(b, 2, 6u);
  });
  // The write below covers bytes 92 to 95 (64 + 16 + 12, four bytes long), so 96 bytes are just
  // enough. A failed, empty build is left untouched.
  if (payloadless.size() >= 64 + 2 * 16) {
    const uint32_t none = 0;
    std::memcpy(payloadless.data() + 64 + 16 + 12, &none, 4);  // the first field's base_offset
  }
  // Built by hand: 64 zero bytes with marker, size and type filled in. The size field equals the
  // vector's length, so nothing follows the header.
  bytes nobody(64, 0);
  const uint32_t marker = MSG_MARKER, size = 64, event = MSGTYPE_Event;
  std::memcpy(nobody.data(), &marker, 4);
  std::memcpy(nobody.data() + 4, &size, 4);
  std::memcpy(nobody.data() + 24, &event, 4);

  bool ok = true;
  ok &= tlseeds::write(dir + "/fuzz_msg/empty_object", empty);
  ok &= tlseeds::write(dir + "/fuzz_msg/scalars", scalars);
  ok &= tlseeds::write(dir + "/fuzz_msg/texts", texts);
  ok &= tlseeds::write(dir + "/fuzz_msg/nested", nested);
  ok &= tlseeds::write(dir + "/fuzz_msg/no_body", nobody);
  ok &= tlseeds::write(dir + "/fuzz_msg/payloadless", payloadless);
  // Streams: messages back to back (odd lengths included), then bytes the
  // framer target reads its chunk sizes from.
  bytes stream;
  // The cast gives all four pointers the type const bytes*; nobody isn't const, and a braced list
  // in a range-for needs one element type.
  for (const bytes* m : {&texts, &scalars, static_cast<const bytes*>(&nobody), &nested})
    stream.insert(stream.end(), m->begin(), m->end());
  bytes two = texts;
  two.insert(two.end(), empty.begin(), empty.end());
  const uint8_t tail[] = {1, 40, 3, 200, 7, 17, 90, 5};
  // The tail must come last, after the final message has been appended to each stream.
  for (bytes* s : {&stream, &two}) s->insert(s->end(), tail, tail + sizeof tail);
  ok &= tlseeds::write(dir + "/fuzz_framer/four_messages", stream);
  ok &= tlseeds::write(dir + "/fuzz_framer/two_messages", two);
  term();
  return tlseeds::finish(ok, dir);
}
