// The photo record: one photo taken by a camera.
//
// The camera object of the device layer begins with one, and the grid keeps a
// full copy per photo filled from PhotoUpdated events. In a message a photo
// is an Object: PhotoSelection "Single", PhotoKey, the owner's CameraKey, then
// its fields; photo_scan stores the fields that differ.
#pragma once

#include <cstdint>

#include "tl/camera/cameraenums.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/path.h"
#include "tl/core/string.h"
#include "tl/image/enums.h"

namespace tl {

struct photo_t {
  string_t key;    // a random UUID text
  string_t owner;  // the camera key
  photolocation_t location;
  string_t name;           // saved name, relative to the download folder
  string_t original_name;  // file name on the camera
  string_t original_path;
  string_t computed_name;  // the filename expression's result
  string_t session_name;
  string_t date_captured;
  string_t origin;  // of the request that fired the capture
  string_t hash;    // "%08X"
  string_t barcode;
  string_t extension;  // of the computed name, with its dot; not carried
  string_t aperture;
  string_t shutter_speed;
  string_t iso;
  string_t focal_length;
  string_t persistent_id;
  filename_t file;  // full path of the saved file
  imageformat_t format;
  orientation_t orientation;
  uint32_t storage_id;
  uint32_t width;
  uint32_t height;
  uint64_t file_size;
  // The tie to the file its save wrote (photofiletie_t): its device and
  // inode, which a rename keeps, and its modification time; 0 when not
  // known. Not carried to peers (photo_add_tie).
  uint64_t file_device;
  uint64_t file_inode;
  int64_t file_modified_ns;
  // The digest of its bytes as its save wrote them (photo_digest_*), which
  // proves a file its own where the tie no longer holds (a replug, a copy
  // back); 0 when not known. Local, as the tie is.
  uint64_t file_digest;
  bool is_image;
  bool is_hidden;
  bool is_scanned;  // a barcode scan has set the barcode
  uint32_t batch_num;
  uint32_t sequence_num;
  uint32_t session_num;
};

void photo_init(photo_t& p);
void photo_term(photo_t& p);

bool photo_add(const photo_t& p, msgbuilder_t& b);
// PhotoName and PhotoFilename are read only with with_names. True when any
// field changed; a null node is false.
bool photo_scan(photo_t& p, const msgdata_t* node, bool with_names);
// The photo's tie to its file as decimal texts, so that a 64-bit inode reads
// back whole: in its record file and in the camera thread's events to its
// own grid, never in what goes to a peer or a client. Add writes nothing for
// a photo without a tie; scan reads a tie only whole (device and inode) and
// leaves the photo's when the message has none: true when it changed. The
// digest of its bytes goes with the tie, and is read on its own.
constexpr uint16_t PHOTOFIELD_FileDevice = 2201;
constexpr uint16_t PHOTOFIELD_FileInode = 2202;
constexpr uint16_t PHOTOFIELD_FileModified = 2203;
constexpr uint16_t PHOTOFIELD_FileDigest = 2204;
bool photo_add_tie(const photo_t& p, msgbuilder_t& b);
bool photo_scan_tie(photo_t& p, const msgdata_t* node);

}  // namespace tl
