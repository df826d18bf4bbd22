// Any expression and any values through the filename expression and the
// choice of the photo file. The property: the resolved path stays under the
// download folder, whatever the barcode, camera strings or expression say.
//
// Input: NUL-separated texts, in order the expression, application name,
// session name, unique tag, barcode, camera name, serial number, group,
// original name, extension and a vCard text; missing ones are empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support.h"
#include "tl/camera/photofile.h"
#include "tl/camera/photofilename.h"
#include "tl/core/file.h"
#include "tl/core/pathsafe.h"

namespace {

using namespace tl;

const char k_root[] = "/nonexistent/fuzz-root/photos";

using tlfuzz::text;

std::string str(const string_t& s) { return std::string(string_cstr(s), string_length(s)); }

// An independent check of the property: root, "/", then components that are
// neither empty nor "." nor "..", hold no NUL and fit the name limit.
void check_inside(const std::string& path) {
  const std::string prefix = std::string(k_root) + "/";
  if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size()) std::abort();
  size_t start = prefix.size();
  for (;;) {
    size_t end = path.find('/', start);
    std::string c = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (c.empty() || c == "." || c == ".." || c.size() > PATHSAFE_MAX_NAME_BYTES) std::abort();
    if (c.find('\0') != std::string::npos) std::abort();
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

void resolve(const string_t& name, const string_t& ext, bool must_succeed) {
  string_scope out_name;
  filename_scope out_file;
  text root(k_root);
  bool ok = find_photo_filename(root, name, ext, out_name, out_file);
  if (ok) {
    check_inside(str(filename_str(out_file)));
    if (!pathsafe_is_inside(root, filename_str(out_file))) std::abort();
  } else if (must_succeed) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tlfuzz::init_runtime();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> parts(11);
  size_t k = 0;
  for (size_t i = 0; i < size && k < parts.size(); ++i) {
    if (data[i] == 0)
      ++k;
    else
      parts[k] += static_cast<char>(data[i]);
  }
  vcard_t card;
  vcard_init(card);
  vcard_load(card, text(parts[10]));
  datetime_t when;
  datetime_init(when);
  datetime_set(when, 2021, 3, 4, 5, 6, 7, 89000);
  const uint32_t number = size > 3 ? uint32_t(data[size - 1]) << 8 | data[size - 2] : 7;

  text expression(parts[0]), application(parts[1]), session(parts[2]), unique(parts[3]), barcode(parts[4]),
      camera(parts[5]), serial(parts[6]), group(parts[7]), original(parts[8]), ext(parts[9]), none("");
  string_scope name;
  compute_photo_filename(name, when, expression, application, session, unique, barcode, camera, serial, group, original,
                         ext, number, number + 1, number + 2, card);
  // A computed name is always one the photo files accept.
  resolve(name, none, true);
  // Any outside text used as a name directly is either refused or confined.
  resolve(expression, ext, false);
  vcard_term(card);
  return 0;
}
