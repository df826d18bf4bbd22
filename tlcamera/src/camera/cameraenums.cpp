// Name tables of the camera vocabulary and the camera field ids.
#include "tl/camera/cameraenums.h"

#include "tl/camera/camerafield.h"
#include "tl/core/string.h"

namespace tl {

TL_ENUM_DEFINE(camerastatus, CAMERASTATUS, TL_CAMERASTATUS_LIST, Plain)
TL_ENUM_DEFINE(cameraselection, CAMERASELECTION, TL_CAMERASELECTION_LIST, Plain)
TL_ENUM_DEFINE(photoselection, PHOTOSELECTION, TL_PHOTOSELECTION_LIST, Plain)
TL_ENUM_DEFINE(cameraliveviewfocus, CAMERALIVEVIEWFOCUS, TL_CAMERALIVEVIEWFOCUS_LIST, Plain)
TL_ENUM_DEFINE(camerapowersource, CAMERAPOWERSOURCE, TL_CAMERAPOWERSOURCE_LIST, Plain)
TL_ENUM_DEFINE(camerapowerzoomdirection, CAMERAPOWERZOOMDIRECTION, TL_CAMERAPOWERZOOMDIRECTION_LIST, Plain)
TL_ENUM_DEFINE(camerashutterbuttonstate, CAMERASHUTTERBUTTONSTATE, TL_CAMERASHUTTERBUTTONSTATE_LIST, Plain)
TL_ENUM_DEFINE(camerastorage, CAMERASTORAGE, TL_CAMERASTORAGE_LIST, Plain)
TL_ENUM_DEFINE(camerapropertytype, CAMERAPROPERTYTYPE, TL_CAMERAPROPERTYTYPE_LIST, Plain)
TL_ENUM_DEFINE(cameraupdateflag, CAMERAUPDATEFLAG, TL_CAMERAUPDATEFLAG_LIST, Flag)

// Two tables leave the generated scheme in one respect each: a photo
// location's name has a space, and the field ids start at 1000, so their
// validity is a range rather than the generic 0..Unknown test. The rest of
// the table is the generated one.
const string_t photolocation_map[] = {TL_STATIC_STRING("Orphaned"), TL_STATIC_STRING("Deleted"),
                                      TL_STATIC_STRING("Camera"), TL_STATIC_STRING("Local Disk"),
                                      TL_STATIC_STRING("Unknown")};
static_assert(sizeof(photolocation_map) / sizeof(photolocation_map[0]) == PHOTOLOCATION_Unknown + 1,
              "one name per photo location");
TL_ENUM_DEFINE_FUNCS(photolocation, PHOTOLOCATION, TL_PHOTOLOCATION_LIST, Plain)
bool photolocation_is_valid(photolocation_t value) { return enum_is_valid(photolocation_desc, value); }

const string_t camerafield_map[0 TL_CAMERAFIELD_LIST(TL_ENUM_COUNT_, CAMERAFIELD)] = {
    TL_CAMERAFIELD_LIST(TL_ENUM_NAME_, CAMERAFIELD)};
TL_ENUM_DEFINE_FUNCS(camerafield, CAMERAFIELD, TL_CAMERAFIELD_LIST, Plain)
bool camerafield_is_valid(camerafield_t value) {
  return value >= CAMERAFIELD_CameraInfo && value < CAMERAFIELD_Unknown;
}

static_assert(CAMERAFIELD_Unknown - CAMERAFIELD_CameraInfo == 123, "field ids 1000-1122 are consecutive");

TL_MSGMAP_DEFINE(camerafield, msgfield)

}  // namespace tl
