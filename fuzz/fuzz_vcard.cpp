// Any text as a contact card: load it, then look every property up by name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "support.h"
#include "tl/core/vcard.h"

using namespace tl;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tlfuzz::init_runtime();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  vcard_t card;
  vcard_init(card);
  const bool ok = vcard_load(card, string_make(input.c_str(), input.size()));
  const size_t n = stringarray_size(card.names);
  // One index reads both arrays, so their lengths must be equal, and a load that fails must leave
  // no names behind.
  if (n != stringarray_size(card.values) || (!ok && n != 0)) std::abort();
  for (size_t i = 0; i < n; ++i) {
    const string_t& value = vcard_value(card, stringarray_get(card.names, i));
    // The volatile store keeps the compiler from dropping the length as unused.
    volatile size_t length = string_length(value);
    (void)length;
  }
  vcard_t copy;
  vcard_init(copy);
  vcard_set(copy, card);
  // A copy must agree with its source on validity, after a failed load too, since this runs
  // whatever ok says.
  if (vcard_is_valid(copy) != vcard_is_valid(card)) std::abort();
  vcard_term(copy);
  vcard_term(card);
  return 0;
}
