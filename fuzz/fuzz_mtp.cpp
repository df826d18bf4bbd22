// Any bytes as the payload of a camera's container, through every dataset
// parser: DeviceInfo (printed and logged under every protocol),
// DevicePropDesc (parsed twice, updated, invalidated, printed), ObjectInfo
// with its persistent id, every typed value and every property form. The
// first two bytes name the property, so descriptions get past the code check.
// Runs with a small malloc limit: no count may reserve more than the bytes.
#include <cstddef>
#include <cstdint>

#include "support.h"
#include "tl/mtp/mtpbuffer.h"
#include "tl/mtp/mtpdataset.h"
#include "tl/mtp/mtpdatavalue.h"
#include "tl/mtp/mtpdeviceinfo.h"
#include "tl/mtp/mtpdevicepropdesc.h"
#include "tl/mtp/mtpobjectinfo.h"

using namespace tl;

namespace {

const mtpdatatype_t k_types[] = {MTPDATATYPE_INT8,    MTPDATATYPE_UINT8,  MTPDATATYPE_INT16,   MTPDATATYPE_UINT16,
                                 MTPDATATYPE_INT32,   MTPDATATYPE_UINT32, MTPDATATYPE_INT64,   MTPDATATYPE_UINT64,
                                 MTPDATATYPE_INT128,  MTPDATATYPE_AINT8,  MTPDATATYPE_AUINT8,  MTPDATATYPE_AINT16,
                                 MTPDATATYPE_AUINT16, MTPDATATYPE_AINT32, MTPDATATYPE_AUINT32, MTPDATATYPE_AINT64,
                                 MTPDATATYPE_AUINT64, MTPDATATYPE_ASTR,   MTPDATATYPE_STR};

// One parse, then the printed and logged forms under every protocol (the
// code names differ by dialect).
void check_deviceinfo(const mtpbuffer_t& buf) {
  mtpdeviceinfo_t info;
  mtpdeviceinfo_init(info);
  uint64_t pos = 0;
  if (mtpdeviceinfo_parse(info, buf, pos)) {
    for (int p = MTPPROTOCOL_Standard; p <= MTPPROTOCOL_Unknown; ++p) {
      const mtpprotocol_t protocol = mtpprotocol_t(p);
      string_t text;
      string_init(text);
      mtpdeviceinfo_to_str(info, protocol, text, 0);
      mtpdeviceinfo_to_str(info, protocol, text, 2);
      string_term(text);
      mtpdeviceinfo_log(info, protocol);
    }
  }
  mtpdeviceinfo_term(info);
}

void print(const mtpdevicepropdesc_t& desc) {
  string_scope text;
  mtpdevicepropdesc_to_str(desc, text, 2);
}

// Parsed twice (the second time through the unchanged-bytes path), then a
// value update from the bytes after the header fields, each printed; a failed
// parse leaves a record that must print and update safely too.
void check_propdesc(const mtpbuffer_t& buf, mtpprotocol_t protocol) {
  const uint64_t n = mtpbuffer_num_bytes(buf);
  const uint8_t* p = mtpbuffer_ptr(buf);
  const int code = n >= 2 ? p[0] | p[1] << 8 : 0x5000;
  mtpdevicepropdesc_t desc;
  mtpdevicepropdesc_init(desc);
  mtpdevicepropdesc_alloc(desc, protocol, mtpproperty_t(code));
  uint64_t pos = 0;
  mtpdevicepropdesc_parse(desc, buf, pos);
  print(desc);
  pos = 0;
  mtpdevicepropdesc_parse(desc, buf, pos);
  print(desc);
  pos = n > 5 ? 5 : 0;
  mtpdevicepropdesc_update(desc, buf, pos);
  print(desc);
  mtpdevicepropdesc_invalidate(desc);
  pos = 0;
  mtpdevicepropdesc_parse(desc, buf, pos);
  print(desc);
  mtpdevicepropdesc_term(desc);
}

void check_objectinfo(const mtpbuffer_t& buf, mtpprotocol_t protocol) {
  mtpobjectinfo_t info;
  mtpobjectinfo_init(info);
  uint64_t pos = 0;
  if (mtpobjectinfo_parse(info, protocol, 1, buf, pos)) {
    string_scope text;
    mtpobjectinfo_to_str(info, text, 0);
  }
  pos = 0;
  mtpobjectinfo_parse_puoid(info, buf, pos);
  mtpobjectinfo_term(info);
}

void check_values(const mtpbuffer_t& buf) {
  for (mtpdatatype_t type : k_types) {
    mtpdatavalue_t v;
    mtpdatavalue_init(v);
    mtpdatavalue_alloc(v, type);
    uint64_t pos = 0;
    if (mtpdatavalue_parse(v, buf, pos)) {
      string_t text;
      string_init(text);
      mtpdatavalue_to_str(v, text);
      string_term(text);
      datetime_t date;
      datetime_init(date);
      mtpdatavalue_to_datetime(v, date);
    }
    for (uint8_t form : {MTPDATASETFORM_Range, MTPDATASETFORM_Enumeration}) {
      mtpdataset_t d;
      mtpdataset_init(d, mtpdatasetform_t(form), mtpdatatype_from_array(type));
      pos = 0;
      if (mtpdataset_parse(d, buf, pos)) mtpdataset_fill(d);
      mtpdataset_term(d);
    }
    mtpdatavalue_term(v);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tlfuzz::init_runtime();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  mtpbuffer_t buf;
  mtpbuffer_init(buf);
  mtpbuffer_clear(buf);
  tlfuzz::input bytes(data, size);
  if (mtpbuffer_write(buf, bytes)) {
    check_deviceinfo(buf);
    const mtpprotocol_t protocol = mtpprotocol_t(size % (MTPPROTOCOL_Unknown + 1));
    check_propdesc(buf, protocol);
    check_objectinfo(buf, protocol);
    check_values(buf);
  }
  mtpbuffer_term(buf);
  return 0;
}
