// Name tables of the GRID message and field ids.
#include "tl/camera/gridfield.h"

#include "tl/core/string.h"

namespace tl {

// The id tables start at 2000 and skip their reserved ids, so validity is
// the id range rather than the generic 0..Unknown test; names and look-ups
// are the generated ones.
const string_t gridmsg_map[0 TL_GRIDMSG_LIST(TL_ENUM_COUNT_, GRIDMSG)] = {TL_GRIDMSG_LIST(TL_ENUM_NAME_, GRIDMSG)};
TL_ENUM_DEFINE_FUNCS(gridmsg, GRIDMSG, TL_GRIDMSG_LIST, Plain)
bool gridmsg_is_valid(gridmsg_t value) { return value >= GRIDMSG_NetworkDiscovery && value < GRIDMSG_Unknown; }

const string_t gridfield_map[0 TL_GRIDFIELD_LIST(TL_ENUM_COUNT_, GRIDFIELD)] = {
    TL_GRIDFIELD_LIST(TL_ENUM_NAME_, GRIDFIELD)};
TL_ENUM_DEFINE_FUNCS(gridfield, GRIDFIELD, TL_GRIDFIELD_LIST, Plain)
bool gridfield_is_valid(gridfield_t value) { return value >= GRIDFIELD_NetworkTimestamp && value < GRIDFIELD_Unknown; }

static_assert(sizeof(gridmsg_map) / sizeof(gridmsg_map[0]) == 2054 - 2000 - 2 + 1,
              "message ids 2000-2053 less the two reserved, and Unknown");
static_assert(sizeof(gridfield_map) / sizeof(gridfield_map[0]) == 2033 - 2000 - 4 + 1,
              "field ids 2000-2032 less the four reserved, and Unknown");

TL_MSGMAP_DEFINE(gridmsg, msgid)
TL_MSGMAP_DEFINE(gridfield, msgfield)

}  // namespace tl
