// vCard reader: a contact card from a barcode read into two parallel string
// lists, property names and values, in card order. Strict about the BEGIN and
// END frame, lenient inside: parameters are skipped and values kept as written.
#pragma once

#include "tl/core/string.h"

namespace tl {

struct vcard_t {
  stringarray_t names;
  stringarray_t values;
};

void vcard_init(vcard_t& card);
void vcard_term(vcard_t& card);
void vcard_set(vcard_t& card, const vcard_t& other);
bool vcard_is_valid(const vcard_t& card);
bool vcard_load(vcard_t& card, const string_t& text);
const string_t& vcard_value(const vcard_t& card, const string_t& name);

}  // namespace tl
