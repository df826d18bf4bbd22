// Names of message ids and field ids.
//
// Ids are bare 16-bit numbers on the wire; this process-wide registry gives
// them the names that dumps, log lines and the JSON form of messages use. The
// two spaces (message ids, field ids) are separate; each keeps an id-to-name
// array and a name-to-id dictionary, all four under one lock.
//
// Names are returned by value: the returned string shares the registry's
// reference-counted block, so it stays valid whatever is registered later.
// The caller terms it. Each vocabulary registers its enumeration once at
// start-up through its `<name>_register_msgmap` function (TL_MSGMAP_DEFINE).
#pragma once

#include <cstdint>

#include "tl/core/enum.h"
#include "tl/core/string.h"

namespace tl {

void msgid_register(uint16_t id, const string_t& name);
string_t msgid_to_str(uint16_t id);
uint16_t msgid_from_str(const string_t& name);

void msgfield_register(uint16_t field, const string_t& name);
string_t msgfield_to_str(uint16_t field);
uint16_t msgfield_from_str(const string_t& name);

// Registers every entry of an enumeration's table in ascending id order,
// leaving out its final Unknown entry.
void msgid_register_enum(const enumdesc_t& desc);
void msgfield_register_enum(const enumdesc_t& desc);

// The registry's storage, brought up and down with the message context.
// Registering before init sets it up on first use.
void msgname_context_init();
void msgname_context_term();

}  // namespace tl

// Declares / defines `void <lower>_register_msgmap()` for a vocabulary whose
// enumeration was declared with TL_ENUM_DECLARE. KIND is msgid or msgfield.
#define TL_MSGMAP_DECLARE(lower) void lower##_register_msgmap();
#define TL_MSGMAP_DEFINE(lower, KIND) \
  void lower##_register_msgmap() { ::tl::KIND##_register_enum(lower##_desc); }
