// The photo record and its message form.
#include "tl/camera/photo.h"

#include "fieldread.h"
#include "tl/camera/camerafield.h"
#include "tl/core/file.h"

namespace tl {

// Sets up and releases a photo's record and moves it in and out of messages. photo_init comes
// first and photo_term last. photo_add writes the descriptive fields, and photo_scan merges those
// present into a record and tells whether anything changed. The numbers that tie the record to a
// file, namely digest, device, inode and modification time, go separately through photo_add_tie
// and photo_scan_tie as decimal text. Zero means absent there, so a zero digest is neither sent
// nor taken, and device and inode count only as a pair.
void photo_init(photo_t& p) {
  string_init(p.key);
  string_init(p.owner);
  p.location = PHOTOLOCATION_Unknown;
  string_init(p.name);
  string_init(p.original_name);
  string_init(p.original_path);
  string_init(p.computed_name);
  string_init(p.session_name);
  string_init(p.date_captured);
  string_init(p.origin);
  string_init(p.hash);
  string_init(p.barcode);
  string_init(p.extension);
  string_init(p.aperture);
  string_init(p.shutter_speed);
  string_init(p.iso);
  string_init(p.focal_length);
  string_init(p.persistent_id);
  filename_init(p.file);
  p.format = IMAGEFORMAT_Unknown;
  p.orientation = ORIENTATION_Unknown;
  p.storage_id = 0;
  p.width = 0;
  p.height = 0;
  p.file_size = 0;
  p.file_device = 0;
  p.file_inode = 0;
  p.file_modified_ns = 0;
  p.file_digest = 0;
  // Stays true after a scan whose message lacks PhotoIsImage.
  p.is_image = true;
  p.is_hidden = false;
  p.is_scanned = false;
  p.batch_num = 0;
  p.sequence_num = 0;
  p.session_num = 0;
}

// The plain numbers and flags need no release. A new string member has to be added both here and
// in photo_init.
void photo_term(photo_t& p) {
  string_term(p.key);
  string_term(p.owner);
  string_term(p.name);
  string_term(p.original_name);
  string_term(p.original_path);
  string_term(p.computed_name);
  string_term(p.session_name);
  string_term(p.date_captured);
  string_term(p.origin);
  string_term(p.hash);
  string_term(p.barcode);
  string_term(p.extension);
  string_term(p.aperture);
  string_term(p.shutter_speed);
  string_term(p.iso);
  string_term(p.focal_length);
  string_term(p.persistent_id);
  filename_term(p.file);
}

// Returns false at the first field that cannot be added, with the earlier ones not withdrawn. The
// photo key is written, but photo_scan does not read it, so the receiver has to set p.key itself.
bool photo_add(const photo_t& p, msgbuilder_t& b) {
#define TL_ADD_(field, value) \
  if (!msgbuilder_add(b, CAMERAFIELD_##field, value)) return false
  // The same for each photo and not part of the record; photo_scan passes over it.
  TL_ADD_(PhotoSelection, photoselection_to_str(PHOTOSELECTION_Single));
  TL_ADD_(PhotoKey, p.key);
  TL_ADD_(CameraKey, p.owner);
  TL_ADD_(PhotoLocation, photolocation_to_str(p.location));
  TL_ADD_(PhotoOriginalName, p.original_name);
  TL_ADD_(PhotoOriginalPath, p.original_path);
  TL_ADD_(PhotoComputedName, p.computed_name);
  TL_ADD_(PhotoDateCaptured, p.date_captured);
  TL_ADD_(PhotoOrigin, p.origin);
  TL_ADD_(PhotoFormat, imageformat_to_str(p.format));
  TL_ADD_(PhotoOrientation, orientation_to_str(p.orientation));
  TL_ADD_(PhotoAperture, p.aperture);
  TL_ADD_(PhotoShutterSpeed, p.shutter_speed);
  TL_ADD_(PhotoISO, p.iso);
  TL_ADD_(PhotoFocalLength, p.focal_length);
  TL_ADD_(PhotoWidth, p.width);
  TL_ADD_(PhotoHeight, p.height);
  TL_ADD_(PhotoFilesize, static_cast<unsigned long long>(p.file_size));
  TL_ADD_(PhotoIsImage, p.is_image);
  TL_ADD_(PhotoIsHidden, p.is_hidden);
  TL_ADD_(PhotoSequenceNum, p.sequence_num);
  TL_ADD_(PhotoBatchNum, p.batch_num);
  TL_ADD_(PhotoSessionNum, p.session_num);
  TL_ADD_(PhotoSessionName, p.session_name);
  TL_ADD_(PhotoStorageID, p.storage_id);
  TL_ADD_(PhotoPersistentID, p.persistent_id);
  // Sent only when true, so a message from here can raise the flag at the receiver but not lower
  // it.
  if (p.is_scanned) TL_ADD_(PhotoIsScanned, true);
  // From here on empty values are left out, so the receiver keeps the name, filename, hash or
  // barcode it already has.
  if (string_not_empty(p.name)) TL_ADD_(PhotoName, p.name);
  if (filename_is_valid(p.file)) TL_ADD_(PhotoFilename, filename_str(p.file));
  if (string_not_empty(p.hash)) TL_ADD_(PhotoHash, p.hash);
  if (string_not_empty(p.barcode)) TL_ADD_(PhotoBarcode, p.barcode);
#undef TL_ADD_
  return true;
}

namespace {

// Format and orientation: a name that reads as Unknown leaves the value.
template <typename E>
void scan_known(const msgdata_t* node, uint16_t field, E& value, E (*from_str)(const string_t&), E unknown,
                bool& changed) {
  string_scope text;
  if (msgdata_getref(node, nullptr, field, text)) {
    E parsed = from_str(text);
    // A sender that does not know the format or orientation therefore cannot erase one already
    // known here.
    if (parsed != unknown && parsed != value) {
      value = parsed;
      changed = true;
    }
  }
}

}  // namespace

// Absent fields leave their members as they are, so a message may carry just a few. The result is
// true only if some member took a new value.
bool photo_scan(photo_t& p, const msgdata_t* node, bool with_names) {
  if (!node) return false;
  bool changed = false;
  using fieldread::lazy;
  lazy(node, CAMERAFIELD_CameraKey, changed, p.owner);
  lazy(node, CAMERAFIELD_PhotoOriginalName, changed, p.original_name);
  lazy(node, CAMERAFIELD_PhotoOriginalPath, changed, p.original_path);
  lazy(node, CAMERAFIELD_PhotoComputedName, changed, p.computed_name);
  lazy(node, CAMERAFIELD_PhotoSessionName, changed, p.session_name);
  lazy(node, CAMERAFIELD_PhotoDateCaptured, changed, p.date_captured);
  lazy(node, CAMERAFIELD_PhotoOrigin, changed, p.origin);
  lazy(node, CAMERAFIELD_PhotoAperture, changed, p.aperture);
  lazy(node, CAMERAFIELD_PhotoShutterSpeed, changed, p.shutter_speed);
  lazy(node, CAMERAFIELD_PhotoISO, changed, p.iso);
  lazy(node, CAMERAFIELD_PhotoFocalLength, changed, p.focal_length);
  lazy(node, CAMERAFIELD_PhotoPersistentID, changed, p.persistent_id);
  lazy(node, CAMERAFIELD_PhotoHash, changed, p.hash);
  lazy(node, CAMERAFIELD_PhotoBarcode, changed, p.barcode);
  lazy(node, CAMERAFIELD_PhotoStorageID, changed, p.storage_id);
  lazy(node, CAMERAFIELD_PhotoWidth, changed, p.width);
  lazy(node, CAMERAFIELD_PhotoHeight, changed, p.height);
  lazy(node, CAMERAFIELD_PhotoFilesize, changed, p.file_size);
  lazy(node, CAMERAFIELD_PhotoSequenceNum, changed, p.sequence_num);
  lazy(node, CAMERAFIELD_PhotoBatchNum, changed, p.batch_num);
  lazy(node, CAMERAFIELD_PhotoSessionNum, changed, p.session_num);
  lazy(node, CAMERAFIELD_PhotoIsImage, changed, p.is_image);
  lazy(node, CAMERAFIELD_PhotoIsHidden, changed, p.is_hidden);
  lazy(node, CAMERAFIELD_PhotoIsScanned, changed, p.is_scanned);
  scan_known(node, CAMERAFIELD_PhotoFormat, p.format, imageformat_from_str, IMAGEFORMAT_Unknown, changed);
  scan_known(node, CAMERAFIELD_PhotoOrientation, p.orientation, orientation_from_str, ORIENTATION_Unknown, changed);

  string_scope text;
  if (msgdata_getref(node, nullptr, CAMERAFIELD_PhotoLocation, text)) {
    photolocation_t location = photolocation_from_str(text);
    // Unlike in scan_known, a parsed PHOTOLOCATION_Unknown is stored too and replaces a known
    // location.
    if (location != p.location) {
      p.location = location;
      changed = true;
    }
  }
  // Without with_names the record keeps its own name and filename, whatever the message says.
  if (with_names) {
    lazy(node, CAMERAFIELD_PhotoName, changed, p.name);
    // The text may still hold the location read above. The order of the two tests ensures it is
    // compared only after the filename has been read into it.
    if (msgdata_getref(node, nullptr, CAMERAFIELD_PhotoFilename, text) && string_ne(text, filename_str(p.file))) {
      filename_set(p.file, text);
      changed = true;
    }
  }
  return changed;
}

namespace {

bool add_decimal(msgbuilder_t& b, uint16_t field, unsigned long long value) {
  string_scope text;
  // A 64-bit value gives at most 20 digits, which is the longest text read_decimal accepts.
  string_setf(text, "%llu", value);
  return msgbuilder_add(b, field, text.get());
}

// A decimal text; anything else reads as 0, no tie.
uint64_t read_decimal(const msgdata_t* node, uint16_t field) {
  string_scope text;
  if (!msgdata_getref(node, nullptr, field, text)) return 0;
  const char* digits = string_cstr(text);
  const size_t n = string_length(text);
  if (n == 0 || n > 20) return 0;
  uint64_t value = 0;
  for (size_t i = 0; i < n; ++i) {
    if (digits[i] < '0' || digits[i] > '9') return 0;
    const uint64_t next = value * 10 + uint64_t(digits[i] - '0');
    // Catches overflow, as a wrapped result no longer divides back. With 1844674407370955161 so
    // far, a digit 5 gives the largest 64-bit value and passes, while a 6 wraps to 0 and the text
    // is refused.
    if (next / 10 != value) return 0;
    value = next;
  }
  return value;
}

}  // namespace

bool photo_add_tie(const photo_t& p, msgbuilder_t& b) {
  // The digest does not depend on the device and inode, so it is sent even when they are missing.
  if (p.file_digest != 0 && !add_decimal(b, PHOTOFIELD_FileDigest, p.file_digest)) return false;
  // Having no file to name is not a failure, hence true.
  if (p.file_device == 0 || p.file_inode == 0) return true;
  // A modification time of zero or less is left out, and the reader then takes it as 0.
  return add_decimal(b, PHOTOFIELD_FileDevice, p.file_device) && add_decimal(b, PHOTOFIELD_FileInode, p.file_inode) &&
         (p.file_modified_ns <= 0 ||
          add_decimal(b, PHOTOFIELD_FileModified, static_cast<unsigned long long>(p.file_modified_ns)));
}

bool photo_scan_tie(photo_t& p, const msgdata_t* node) {
  if (!node) return false;
  // A record of an earlier version has none: the photo keeps its own.
  const uint64_t digest = read_decimal(node, PHOTOFIELD_FileDigest);
  const bool digest_changed = digest != 0 && digest != p.file_digest;
  if (digest_changed) p.file_digest = digest;
  const uint64_t device = read_decimal(node, PHOTOFIELD_FileDevice);
  const uint64_t inode = read_decimal(node, PHOTOFIELD_FileInode);
  // Half a pair identifies no file, so the old one stays, but a new digest is still reported.
  if (device == 0 || inode == 0) return digest_changed;
  const uint64_t modified = read_decimal(node, PHOTOFIELD_FileModified);
  // A time too large for the signed member counts as unknown, while the device and inode beside it
  // are still taken.
  const int64_t modified_ns = modified <= uint64_t(INT64_MAX) ? int64_t(modified) : 0;
  // The three are compared and replaced together, so a stored time belongs to the device and inode
  // it came with. A missing time thus resets the old one to 0.
  if (device == p.file_device && inode == p.file_inode && modified_ns == p.file_modified_ns) return digest_changed;
  p.file_device = device;
  p.file_inode = inode;
  p.file_modified_ns = modified_ns;
  return true;
}

}  // namespace tl
