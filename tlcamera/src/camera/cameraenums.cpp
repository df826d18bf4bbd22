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
#define TL_CAMERA_ENUM_BODY_(lower, P, LIST, KIND)                                            \
  namespace {                                                                                 \
  struct lower##_entries_t_ {                                                                 \
    static constexpr int64_t values[] = {LIST(TL_ENUM_RAWVALUE_, P)};                         \
    static constexpr size_t count = sizeof(values) / sizeof(values[0]);                       \
    ::tl::enumentry_t e[count];                                                               \
    constexpr lower##_entries_t_() : e{} {                                                    \
      for (size_t i = 0; i < count; ++i) e[i] = {values[i], &lower##_map[i]};                \
    }                                                                                         \
  };                                                                                          \
  constexpr lower##_entries_t_ lower##_entries_{};                                            \
  }                                                                                           \
  const ::tl::enumdesc_t lower##_desc = {#lower "_t", ::tl::enumkind_t::KIND,                 \
                                         lower##_entries_.e, lower##_entries_t_::count};      \
  const ::tl::string_t& lower##_to_str(lower##_t value) {                                     \
    return ::tl::enum_to_str(lower##_desc, value);                                            \
  }                                                                                           \
  lower##_t lower##_from_str(const ::tl::string_t& text) {                                    \
    return static_cast<lower##_t>(::tl::enum_from_str(lower##_desc, text));                   \
  }                                                                                           \
  lower##_t lower##_from_str(const char* text) {                                              \
    return static_cast<lower##_t>(::tl::enum_from_cstr(lower##_desc, text));                  \
  }

const string_t photolocation_map[] = {TL_STATIC_STRING("Orphaned"), TL_STATIC_STRING("Deleted"),
                                      TL_STATIC_STRING("Camera"), TL_STATIC_STRING("Local Disk"),
                                      TL_STATIC_STRING("Unknown")};
static_assert(sizeof(photolocation_map) / sizeof(photolocation_map[0]) == PHOTOLOCATION_Unknown + 1,
              "one name per photo location");
TL_CAMERA_ENUM_BODY_(photolocation, PHOTOLOCATION, TL_PHOTOLOCATION_LIST, Plain)
bool photolocation_is_valid(photolocation_t value) { return enum_is_valid(photolocation_desc, value); }

const string_t camerafield_map[0 TL_CAMERAFIELD_LIST(TL_ENUM_COUNT_, CAMERAFIELD)] = {
    TL_CAMERAFIELD_LIST(TL_ENUM_NAME_, CAMERAFIELD)};
TL_CAMERA_ENUM_BODY_(camerafield, CAMERAFIELD, TL_CAMERAFIELD_LIST, Plain)
bool camerafield_is_valid(camerafield_t value) {
  return value >= CAMERAFIELD_CameraInfo && value < CAMERAFIELD_Unknown;
}

static_assert(CAMERAFIELD_Unknown - CAMERAFIELD_CameraInfo == 123, "field ids 1000-1122 are consecutive");

TL_MSGMAP_DEFINE(camerafield, msgfield)

}  // namespace tl
