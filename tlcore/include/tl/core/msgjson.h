// JSON form of messages.
//
// A message's JSON form is one object: the header as "msg_type", "msg_id",
// "msg_seq_num", "msg_user_id" and "msg_result" (false for a Nack), then one
// member per field of the root under its registered field name. Requests of
// the External API, the Lightroom link and scripts arrive in this form, and
// replies and events leave in it.
//
// Writing keeps every value: unsigned fields are written unsigned and F32
// values with the fewest digits (6 to 9) that read back to the same float;
// non-finite floats become null. Reading follows the JSON kinds, so types
// narrow: integers come back as U32 (0 to 4294967295) or S64, numbers with
// fraction digits as F32, Raw as its Base64 text, an Array of strings as AStr.
// Integers the JSON reader cannot hold exactly (beyond the signed 64-bit range,
// its two end values included) are refused rather than rounded. The same rules
// serve msgbuilder_add of a single JSON value, so a number gives one result
// whichever way it comes in.
//
// The JSON side is outside input: every header value is checked, every member
// name must be a registered field name, null is refused, and the message stays
// within the builder's limits. A refusal returns null with an Error line that
// names the offending key.
#pragma once

#include "tl/core/string.h"

namespace tl {

struct json_t;
struct jsonbuilder_t;
struct msg_t;
struct msgbuilder_t;

// The JSON text of `msg` (the builder's output, valid until its unlock), or the
// shared empty string when `msg` is null or holds a field that has no JSON
// form. The builder must be locked with no block open. The message must have
// passed msg_validate or come from a builder; the walk stays inside it anyway.
const string_t& jsonbuilder_convert(jsonbuilder_t& builder, const msg_t* msg, bool pretty);

// A message built from the parsed document `doc` inside the builder's arena
// (valid until the builder's next lock), or null. The builder must be locked
// with nothing begun.
msg_t* msgbuilder_convert(msgbuilder_t& builder, const json_t& doc);

}  // namespace tl
