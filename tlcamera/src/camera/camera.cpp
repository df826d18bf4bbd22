// The camera record and its message form.
#include "tl/camera/camera.h"

#include "fieldread.h"
#include "tl/core/debug.h"

namespace tl {

namespace {

// Sets up and frees a camera record and moves it to and from a message. camera_add writes the
// groups of fields named by flag bits, with two masks picking single properties; camera_scan reads
// a message into the record and gives back flags and masks in the same bits for what it took in. A
// property's place in the record's array is its type, and that number is also its mask bit. The
// live-view image travels in neither direction here; only the live-view status does. A record must
// pass through camera_init before any other call and ends with camera_term.
constexpr uint32_t PROPERTY_FLAGS = CAMERAUPDATEFLAG_PropertyValue | CAMERAUPDATEFLAG_PropertyRange;

// The builder's overloads take long long, not int64_t (long on this platform).
inline long long wide(int64_t v) { return static_cast<long long>(v); }

// Takes the four field ids in the order left, bottom, right, top. They are all plain uint16_t, so
// a swapped pair at a call compiles and sends the wrong edge. The chain stops at the first edge
// the builder refuses.
bool add_region(msgbuilder_t& b, const rect_t& r, uint16_t left, uint16_t bottom, uint16_t right, uint16_t top) {
  return msgbuilder_add(b, left, r.left) && msgbuilder_add(b, bottom, r.bottom) && msgbuilder_add(b, right, r.right) &&
         msgbuilder_add(b, top, r.top);
}

// A range keeps the camera's display order, so it is searched in order.
bool find_in_range(const stringarray_t& range, const string_t& text, size_t& index) {
  // The first match wins, so a text listed twice gives the lower position. An empty range finds
  // nothing.
  for (size_t i = 0; i < stringarray_size(range); ++i) {
    if (string_eq(stringarray_get(range, i), text)) {
      index = i;
      return true;
    }
  }
  // index keeps whatever the caller put in it, so it means something only after a true result.
  return false;
}

// Writes one property as an object inside the array that camera_add has opened. Type, value and
// writeable go out on every call, the range only on request. A false return after the begin leaves
// the object open, so the caller has to give up the whole message.
bool add_property(msgbuilder_t& b, const cameraproperty_t& p, bool with_range) {
  if (!msgbuilder_begin(b, CAMERAFIELD_CameraPropertyInfo, MSGDATATYPE_Object)) return false;
  if (!msgbuilder_add(b, CAMERAFIELD_CameraPropertyType, camerapropertytype_to_str(p.type))) return false;
  if (!msgbuilder_add(b, CAMERAFIELD_CameraPropertyValue, p.value)) return false;
  if (!msgbuilder_add(b, CAMERAFIELD_CameraPropertyIsWriteable, p.is_writeable)) return false;
  if (with_range) {
    size_t at = 0;
    // A range goes out only with a value that the receiver can find in it, or with an empty one.
    // scan_properties may store a value from outside the range, so this is a condition on the
    // record at the time of sending. Without the range the value is not checked.
    TL_ASSERT_MSG(string_is_empty(p.value) || find_in_range(p.range, p.value, at),
                  "property value is empty or one of its range");
    if (!msgbuilder_add(b, CAMERAFIELD_CameraPropertyRange, p.range)) return false;
  }
  return msgbuilder_end(b, nullptr);
}

// A live-view member read from its field; a change moves the status version.
template <typename T>
void scan_liveview(camera_t& c, const msgdata_t* node, uint16_t field, T& value, uint32_t& flags) {
  // Starts false for this one field, so the version moves once per changed member, not once per
  // message: a message that changes both fps and sensor_width moves status_version twice.
  bool changed = false;
  fieldread::lazy(node, field, changed, value);
  if (changed) {
    version_incr(c.liveview.status_version);
    flags |= CAMERAUPDATEFLAG_LiveviewStatus;
  }
}

// Several fields share one flag bit. One changed field raises the bit for its whole group, and
// camera_add given that bit then sends the full group, not just the field that moved.
template <typename T>
void scan_group(const msgdata_t* node, uint16_t field, T& value, uint32_t& flags, uint32_t flag) {
  bool changed = false;
  fieldread::lazy(node, field, changed, value);
  if (changed) flags |= flag;
}

// The enum travels as text, so it is parsed first and compared as an enum. An absent field leaves
// both the member and the flags alone, and a text that parses to the present value raises nothing.
template <typename E>
void scan_enum(const msgdata_t* node, uint16_t field, E& value, E (*from_str)(const string_t&), uint32_t& flags,
               uint32_t flag) {
  string_scope text;
  if (msgdata_getref(node, nullptr, field, text)) {
    E parsed = from_str(text);
    if (parsed != value) {
      value = parsed;
      flags |= flag;
    }
  }
}

// Reads the array of property objects that camera_add writes. An entry that is not an object, has
// no type or has an unknown type is skipped and the walk goes on. When a type appears twice, the
// later entry is applied on top of the earlier one. The masks are only added to, so the caller
// must zero them first.
void scan_properties(camera_t& c, const msgdata_t* array, uint32_t& value_mask, uint32_t& range_mask) {
  string_scope text;
  for (const msgdata_t* child = msgdata_next(array, nullptr); child; child = msgdata_next(array, child)) {
    if (msgdata_type(child) != MSGDATATYPE_Object) continue;
    if (!msgdata_getref(child, nullptr, CAMERAFIELD_CameraPropertyType, text)) continue;
    // The type has to be parsed here, because the same text variable is reused for the value
    // further down.
    camerapropertytype_t type = camerapropertytype_from_str(text);
    // The type comes from message text and is about to index the array and set a shift count, so
    // an invalid one must not get past this point.
    if (!camerapropertytype_is_valid(type)) continue;
    cameraproperty_t& p = c.properties[type];
    const uint32_t bit = uint32_t(1) << type;
    // The range has to be taken before the value, because the value is looked up in it. The old
    // value and index belonged to the old range, so they are dropped: with no value in the same
    // entry the property is left empty with index -1.
    if (msgdata_get(child, nullptr, CAMERAFIELD_CameraPropertyRange, p.range)) {
      version_incr(p.range_version);
      string_clear(p.value);
      p.index = -1;
      range_mask |= bit;
    }
    bool touched = false;
    if (msgdata_getref(child, nullptr, CAMERAFIELD_CameraPropertyValue, text)) {
      size_t index = 0;
      // With a range of 100, 200, 400, the value 200 gets index 1. The value 300 is kept as text
      // with index -1, so a reader must test the index before using it on the range.
      if (find_in_range(p.range, text, index)) {
        string_set(p.value, stringarray_get(p.range, index));
        p.index = static_cast<int32_t>(index);
      } else {
        string_set(p.value, text);
        p.index = -1;
      }
      touched = true;
    }
    // Writeable counts as part of the value: a change of it alone moves value_version and sets the
    // value bit. Unlike the plain groups, properties are not compared with what was stored, so an
    // entry that repeats the present value still counts as touched.
    if (msgdata_get(child, nullptr, CAMERAFIELD_CameraPropertyIsWriteable, p.is_writeable)) touched = true;
    if (touched) {
      version_incr(p.value_version);
      value_mask |= bit;
    }
  }
}

}  // namespace

// Starts with no value, no range and index -1, which stands for no entry in the range. Both
// versions are initialised before they are allocated, and cameraproperty_term gives them back.
void cameraproperty_init(cameraproperty_t& p, camerapropertytype_t type) {
  p.type = type;
  p.is_writeable = false;
  p.index = -1;
  string_init(p.value);
  stringarray_init(p.range);
  version_init(p.value_version);
  version_init(p.range_version);
  version_alloc(p.value_version);
  version_alloc(p.range_version);
}

void cameraproperty_term(cameraproperty_t& p) {
  string_term(p.value);
  stringarray_term(p.range);
  version_term(p.value_version);
  version_term(p.range_version);
}

// Expects raw storage or a record that camera_term has ended; running it on a live record would
// drop the strings, buffers and versions it still holds.
void camera_init(camera_t& c) {
  string_init(c.key);
  c.status = CAMERASTATUS_Absent;
  string_init(c.serial_number);
  string_init(c.model);
  string_init(c.make);
  camerametadatarecord_init(c.metadata);
  c.num_cards = 0;
  c.batch_num = 0;
  c.datetime_offset = 0;
  c.download_rate = 0;
  c.num_photos_taken = 0;
  c.num_photos_failed = 0;
  c.num_downloads_complete = 0;
  c.num_downloads_failed = 0;
  c.num_autofocus = 0;
  // One photo per capture is the resting value, where the other counters start at zero.
  c.photos_per_capture = 1;
  c.capture = {};
  c.autofocus = {};
  c.power.source = CAMERAPOWERSOURCE_Unknown;
  c.power.level = 0;
  auto& lv = c.liveview;
  lv.is_supported = lv.is_zoom_supported = lv.is_dof_supported = lv.is_focus_supported = false;
  lv.is_enabled = lv.is_zoom_enabled = lv.is_dof_enabled = false;
  lv.num_frames = 0;
  lv.fps = 20;
  lv.video_fps = 20;
  lv.sensor_width = 0;
  lv.sensor_height = 0;
  rect_init(lv.sensor_region);
  rect_init(lv.af_region);
  version_init(lv.status_version);
  version_init(lv.image_version);
  version_alloc(lv.status_version);
  version_alloc(lv.image_version);
  buffer_init(lv.image);
  c.video = {};
  c.bulb = {};
  c.mirrorlockup = {};
  c.shutterbutton.is_supported = false;
  c.shutterbutton.state = CAMERASHUTTERBUTTONSTATE_Unknown;
  c.powerzoom = {};
  // Gives each slot the type equal to its position. scan_properties indexes by type and camera_add
  // tests the bit of the position, so the two agree only while this holds.
  for (unsigned i = 0; i < CAMERA_NUM_PROPERTIES; ++i)
    cameraproperty_init(c.properties[i], static_cast<camerapropertytype_t>(i));
}

// Mirrors camera_init for the members that have a term call; the numbers, flags and enums need
// none. A new member with an init call needs its term here too.
void camera_term(camera_t& c) {
  string_term(c.key);
  string_term(c.serial_number);
  string_term(c.model);
  string_term(c.make);
  camerametadatarecord_term(c.metadata);
  rect_term(c.liveview.sensor_region);
  rect_term(c.liveview.af_region);
  version_term(c.liveview.status_version);
  version_term(c.liveview.image_version);
  buffer_term(c.liveview.image);
  for (unsigned i = 0; i < CAMERA_NUM_PROPERTIES; ++i) cameraproperty_term(c.properties[i]);
}

// Writes fields straight into the caller's builder without opening an object for the camera
// itself. On false the message is partial: fields already added stay and an open array is not
// closed, so the caller must discard it.
bool camera_add(camera_t& c, msgbuilder_t& b, uint32_t flags, uint32_t value_mask, uint32_t range_mask) {
  TL_ASSERT_MSG(value_mask == 0 || (flags & CAMERAUPDATEFLAG_PropertyValue), "value mask without PropertyValue");
  TL_ASSERT_MSG(range_mask == 0 || (flags & CAMERAUPDATEFLAG_PropertyRange), "range mask without PropertyRange");
  if (flags & PROPERTY_FLAGS) {
    // Either property flag needs at least one value bit, and a range may go only with its value. A
    // value mask of 0b0001 with a range mask of 0b0010 fails the second check, since bit 1 is left
    // over.
    TL_ASSERT_MSG(value_mask != 0, "property flags with an empty value mask");
    TL_ASSERT_MSG((range_mask & ~value_mask) == 0, "range mask outside the value mask");
  }
// Hides a return: the first field the builder refuses leaves camera_add. It expands to a bare if
// without its semicolon, so it can be the single statement under another if, but an else after it
// would attach to the hidden one.
#define TL_ADD_(field, value) \
  if (!msgbuilder_add(b, CAMERAFIELD_##field, value)) return false

  // Selection and key go out whatever the flags are. camera_scan reads neither, so a scan never
  // changes the key of the record it fills.
  TL_ADD_(CameraSelection, cameraselection_to_str(CAMERASELECTION_Single));
  TL_ADD_(CameraKey, c.key);
  if (flags & CAMERAUPDATEFLAG_Metadata) {
    if (!camerametadatarecord_add(c.metadata, b)) return false;
  }
  if (flags & CAMERAUPDATEFLAG_Status) {
    TL_ADD_(CameraStatus, camerastatus_to_str(c.status));
    TL_ADD_(PhotoBatchNum, c.batch_num);
    TL_ADD_(CameraDownloadRate, c.download_rate);
    TL_ADD_(CameraNumPhotosTaken, c.num_photos_taken);
    TL_ADD_(CameraNumPhotosFailed, c.num_photos_failed);
    TL_ADD_(CameraNumDownloadsComplete, c.num_downloads_complete);
    TL_ADD_(CameraNumDownloadsFailed, c.num_downloads_failed);
    TL_ADD_(CameraPhotosPerCapture, c.photos_per_capture);
  }
  if (flags & CAMERAUPDATEFLAG_DeviceInfo) {
    TL_ADD_(CameraSerialNumber, c.serial_number);
    TL_ADD_(CameraMake, c.make);
    TL_ADD_(CameraModel, c.model);
  }
  if (flags & CAMERAUPDATEFLAG_Power) {
    TL_ADD_(CameraPowersource, camerapowersource_to_str(c.power.source));
    TL_ADD_(CameraBatterylevel, c.power.level);
  }
  if (flags & CAMERAUPDATEFLAG_DateTime) TL_ADD_(CameraDateTimeOffset, wide(c.datetime_offset));
  if (flags & CAMERAUPDATEFLAG_Autofocus) {
    TL_ADD_(CameraNumAutofocus, c.num_autofocus);
    TL_ADD_(CameraAutofocusIsSupported, c.autofocus.is_supported);
    TL_ADD_(CameraIsFocused, c.autofocus.is_focused);
  }
  if (flags & CAMERAUPDATEFLAG_LiveviewStatus) {
    const auto& lv = c.liveview;
    TL_ADD_(CameraLiveviewIsSupported, lv.is_supported);
    TL_ADD_(CameraLiveviewZoomIsSupported, lv.is_zoom_supported);
    TL_ADD_(CameraLiveviewDOFIsSupported, lv.is_dof_supported);
    TL_ADD_(CameraLiveviewFocusIsSupported, lv.is_focus_supported);
    TL_ADD_(CameraLiveviewIsEnabled, lv.is_enabled);
    TL_ADD_(CameraLiveviewZoomIsEnabled, lv.is_zoom_enabled);
    TL_ADD_(CameraLiveviewDOFIsEnabled, lv.is_dof_enabled);
    TL_ADD_(CameraLiveviewNumFrames, lv.num_frames);
    TL_ADD_(CameraLiveviewFPS, lv.fps);
    TL_ADD_(CameraLiveviewVideoFPS, lv.video_fps);
    TL_ADD_(CameraLiveviewSensorWidth, lv.sensor_width);
    TL_ADD_(CameraLiveviewSensorHeight, lv.sensor_height);
    if (!add_region(b, lv.sensor_region, CAMERAFIELD_CameraLiveviewSensorRegionLeft,
                    CAMERAFIELD_CameraLiveviewSensorRegionBottom, CAMERAFIELD_CameraLiveviewSensorRegionRight,
                    CAMERAFIELD_CameraLiveviewSensorRegionTop))
      return false;
    if (!add_region(b, lv.af_region, CAMERAFIELD_CameraLiveviewAFRegionLeft, CAMERAFIELD_CameraLiveviewAFRegionBottom,
                    CAMERAFIELD_CameraLiveviewAFRegionRight, CAMERAFIELD_CameraLiveviewAFRegionTop))
      return false;
  }
  if (flags & CAMERAUPDATEFLAG_Video) {
    TL_ADD_(CameraVideoIsSupported, c.video.is_supported);
    TL_ADD_(CameraVideoIsEnabled, c.video.is_enabled);
    TL_ADD_(CameraVideoElapsedTime, wide(c.video.elapsed_time));
  }
  if (flags & CAMERAUPDATEFLAG_Bulb) {
    TL_ADD_(CameraBulbIsSupported, c.bulb.is_supported);
    TL_ADD_(CameraBulbIsEnabled, c.bulb.is_enabled);
  }
  if (flags & CAMERAUPDATEFLAG_MirrorLockup) {
    TL_ADD_(CameraMirrorLockupIsSupported, c.mirrorlockup.is_supported);
    TL_ADD_(CameraMirrorLockupIsEnabled, c.mirrorlockup.is_enabled);
  }
  if (flags & CAMERAUPDATEFLAG_ShutterButton) {
    TL_ADD_(CameraShutterButtonIsSupported, c.shutterbutton.is_supported);
    TL_ADD_(CameraShutterButton, camerashutterbuttonstate_to_str(c.shutterbutton.state));
  }
  if (flags & CAMERAUPDATEFLAG_PowerZoom) {
    TL_ADD_(CameraPowerZoomIsSupported, c.powerzoom.is_supported);
    TL_ADD_(CameraPowerZoomPosition, c.powerzoom.position);
  }
  if (flags & CAMERAUPDATEFLAG_MemoryCard) TL_ADD_(CameraNumCards, c.num_cards);
#undef TL_ADD_

  if (flags & PROPERTY_FLAGS) {
    // The array and the objects in it use the same field id and differ only in data type, which is
    // why the scan side checks types.
    if (!msgbuilder_begin(b, CAMERAFIELD_CameraPropertyInfo, MSGDATATYPE_Array)) return false;
    const uint32_t mask = value_mask | range_mask;
    for (unsigned i = 0; i < CAMERA_NUM_PROPERTIES; ++i) {
      // One 32-bit mask holds a bit per property, so the number of properties must not pass 32.
      // With a value mask of 0b0110 and a range mask of 0b0100, property 1 goes out with its value
      // only and property 2 with value and range.
      const uint32_t bit = uint32_t(1) << i;
      if ((mask & bit) && !add_property(b, c.properties[i], (range_mask & bit) != 0)) return false;
    }
    if (!msgbuilder_end(b, nullptr)) return false;
  }
  return true;
}

// Fields are applied one by one as they are found, with no rollback, so a message may carry any
// subset of them. The flags and masks tell the caller which groups and properties to look at or
// pass on.
bool camera_scan(camera_t& c, const msgdata_t* node, uint32_t& flags, uint32_t& value_mask, uint32_t& range_mask) {
  // Cleared before the null check, so the caller gets zeros rather than old bits even when there
  // is no node.
  flags = 0;
  value_mask = 0;
  range_mask = 0;
  if (!node) return false;

  if (camerametadatarecord_scan(c.metadata, node)) flags |= CAMERAUPDATEFLAG_Metadata;

  scan_enum(node, CAMERAFIELD_CameraStatus, c.status, camerastatus_from_str, flags, CAMERAUPDATEFLAG_Status);
  scan_group(node, CAMERAFIELD_CameraSerialNumber, c.serial_number, flags, CAMERAUPDATEFLAG_DeviceInfo);
  scan_group(node, CAMERAFIELD_CameraModel, c.model, flags, CAMERAUPDATEFLAG_DeviceInfo);
  scan_group(node, CAMERAFIELD_CameraMake, c.make, flags, CAMERAUPDATEFLAG_DeviceInfo);
  scan_group(node, CAMERAFIELD_CameraNumCards, c.num_cards, flags, CAMERAUPDATEFLAG_MemoryCard);
  scan_group(node, CAMERAFIELD_PhotoBatchNum, c.batch_num, flags, CAMERAUPDATEFLAG_Status);
  scan_group(node, CAMERAFIELD_CameraDateTimeOffset, c.datetime_offset, flags, CAMERAUPDATEFLAG_DateTime);
  scan_group(node, CAMERAFIELD_CameraAutofocusIsSupported, c.autofocus.is_supported, flags, CAMERAUPDATEFLAG_Autofocus);
  scan_group(node, CAMERAFIELD_CameraIsFocused, c.autofocus.is_focused, flags, CAMERAUPDATEFLAG_Autofocus);
  scan_group(node, CAMERAFIELD_CameraNumAutofocus, c.num_autofocus, flags, CAMERAUPDATEFLAG_Autofocus);
  scan_group(node, CAMERAFIELD_CameraVideoIsSupported, c.video.is_supported, flags, CAMERAUPDATEFLAG_Video);
  scan_group(node, CAMERAFIELD_CameraVideoIsEnabled, c.video.is_enabled, flags, CAMERAUPDATEFLAG_Video);
  scan_group(node, CAMERAFIELD_CameraVideoElapsedTime, c.video.elapsed_time, flags, CAMERAUPDATEFLAG_Video);
  scan_group(node, CAMERAFIELD_CameraBulbIsSupported, c.bulb.is_supported, flags, CAMERAUPDATEFLAG_Bulb);
  scan_group(node, CAMERAFIELD_CameraBulbIsEnabled, c.bulb.is_enabled, flags, CAMERAUPDATEFLAG_Bulb);
  scan_group(node, CAMERAFIELD_CameraMirrorLockupIsSupported, c.mirrorlockup.is_supported, flags,
             CAMERAUPDATEFLAG_MirrorLockup);
  scan_group(node, CAMERAFIELD_CameraMirrorLockupIsEnabled, c.mirrorlockup.is_enabled, flags,
             CAMERAUPDATEFLAG_MirrorLockup);
  scan_group(node, CAMERAFIELD_CameraShutterButtonIsSupported, c.shutterbutton.is_supported, flags,
             CAMERAUPDATEFLAG_ShutterButton);
  scan_enum(node, CAMERAFIELD_CameraShutterButton, c.shutterbutton.state, camerashutterbuttonstate_from_str, flags,
            CAMERAUPDATEFLAG_ShutterButton);
  scan_group(node, CAMERAFIELD_CameraPowerZoomIsSupported, c.powerzoom.is_supported, flags, CAMERAUPDATEFLAG_PowerZoom);
  scan_group(node, CAMERAFIELD_CameraPowerZoomPosition, c.powerzoom.position, flags, CAMERAUPDATEFLAG_PowerZoom);
  scan_group(node, CAMERAFIELD_CameraDownloadRate, c.download_rate, flags, CAMERAUPDATEFLAG_Status);
  scan_group(node, CAMERAFIELD_CameraNumPhotosTaken, c.num_photos_taken, flags, CAMERAUPDATEFLAG_Status);
  scan_group(node, CAMERAFIELD_CameraNumPhotosFailed, c.num_photos_failed, flags, CAMERAUPDATEFLAG_Status);
  scan_group(node, CAMERAFIELD_CameraNumDownloadsComplete, c.num_downloads_complete, flags, CAMERAUPDATEFLAG_Status);
  scan_group(node, CAMERAFIELD_CameraNumDownloadsFailed, c.num_downloads_failed, flags, CAMERAUPDATEFLAG_Status);
  scan_group(node, CAMERAFIELD_CameraPhotosPerCapture, c.photos_per_capture, flags, CAMERAUPDATEFLAG_Status);

  auto& lv = c.liveview;
  scan_liveview(c, node, CAMERAFIELD_CameraLiveviewIsSupported, lv.is_supported, flags);
  scan_liveview(c, node, CAMERAFIELD_CameraLiveviewZoomIsSupported, lv.is_zoom_supported, flags);
  scan_liveview(c, node, CAMERAFIELD_CameraLiveviewDOFIsSupported, lv.is_dof_supported, flags);
  scan_liveview(c, node, CAMERAFIELD_CameraLiveviewFocusIsSupported, lv.is_focus_supported, flags);
  scan_liveview(c, node, CAMERAFIELD_CameraLiveviewIsEnabled, lv.is_enabled, flags);
  scan_liveview(c, node, CAMERAFIELD_CameraLiveviewZoomIsEnabled, lv.is_zoom_enabled, flags);
  scan_liveview(c, node, CAMERAFIELD_CameraLiveviewDOFIsEnabled, lv.is_dof_enabled, flags);
  scan_liveview(c, node, CAMERAFIELD_CameraLiveviewNumFrames, lv.num_frames, flags);
  scan_liveview(c, node, CAMERAFIELD_CameraLiveviewFPS, lv.fps, flags);
  scan_liveview(c, node, CAMERAFIELD_CameraLiveviewVideoFPS, lv.video_fps, flags);
  scan_liveview(c, node, CAMERAFIELD_CameraLiveviewSensorWidth, lv.sensor_width, flags);
  scan_liveview(c, node, CAMERAFIELD_CameraLiveviewSensorHeight, lv.sensor_height, flags);
  // Each edge is a field of its own, so a message with only some of them mixes new edges with
  // stored ones. A sender should give all four, as add_region does.
  scan_liveview(c, node, CAMERAFIELD_CameraLiveviewSensorRegionLeft, lv.sensor_region.left, flags);
  scan_liveview(c, node, CAMERAFIELD_CameraLiveviewSensorRegionBottom, lv.sensor_region.bottom, flags);
  scan_liveview(c, node, CAMERAFIELD_CameraLiveviewSensorRegionRight, lv.sensor_region.right, flags);
  scan_liveview(c, node, CAMERAFIELD_CameraLiveviewSensorRegionTop, lv.sensor_region.top, flags);
  scan_liveview(c, node, CAMERAFIELD_CameraLiveviewAFRegionLeft, lv.af_region.left, flags);
  scan_liveview(c, node, CAMERAFIELD_CameraLiveviewAFRegionBottom, lv.af_region.bottom, flags);
  scan_liveview(c, node, CAMERAFIELD_CameraLiveviewAFRegionRight, lv.af_region.right, flags);
  scan_liveview(c, node, CAMERAFIELD_CameraLiveviewAFRegionTop, lv.af_region.top, flags);

  // Power moves only as a pair.
  string_scope source_text;
  // Read into a local so that a level arriving without a source, or a source without a level,
  // leaves the stored pair untouched.
  int32_t level = 0;
  if (msgdata_getref(node, nullptr, CAMERAFIELD_CameraPowersource, source_text) &&
      fieldread::get_clamped(node, CAMERAFIELD_CameraBatterylevel, level)) {
    camerapowersource_t source = camerapowersource_from_str(source_text);
    // A repeated pair raises no flag: with the same source, going from level 80 to 80 is silent,
    // while 80 to 79 stores both and reports Power.
    if (source != c.power.source || level != c.power.level) {
      c.power.source = source;
      c.power.level = level;
      flags |= CAMERAUPDATEFLAG_Power;
    }
  }

  const msgdata_t* properties = msgdata_find(node, nullptr, CAMERAFIELD_CameraPropertyInfo);
  if (properties && msgdata_type(properties) == MSGDATATYPE_Array) {
    scan_properties(c, properties, value_mask, range_mask);
    // The flags follow from the masks, so a set bit in either mask comes with its flag, as
    // camera_add demands of its caller.
    if (value_mask) flags |= CAMERAUPDATEFLAG_PropertyValue;
    if (range_mask) flags |= CAMERAUPDATEFLAG_PropertyRange;
  }
  // False covers both a missing node and a message that changed nothing, so it is not by itself a
  // sign of failure.
  return flags != 0;
}

}  // namespace tl
