// A camera's container as the transport receives it, then read the way the
// protocol layer reads answers: the fuzzer's bytes choose the packet sizes,
// the packets, and a sequence of extractions (every scalar width, arrays with
// their own or a given count, strings, string arrays, dates, typed values and
// property forms) at read positions anywhere, the payload's end and far past
// it included. Counts in the bytes must never reserve more than the bytes
// that are there, so this target runs with a small malloc limit.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support.h"
#include "tl/mtp/mtpbuffer.h"
#include "tl/mtp/mtpdataset.h"
#include "tl/mtp/mtpdatavalue.h"

using namespace tl;

namespace {

const mtpdatatype_t k_types[] = {MTPDATATYPE_Unknown,  MTPDATATYPE_INT8,   MTPDATATYPE_UINT8,   MTPDATATYPE_INT16,
                                 MTPDATATYPE_UINT16,   MTPDATATYPE_INT32,  MTPDATATYPE_UINT32,  MTPDATATYPE_INT64,
                                 MTPDATATYPE_UINT64,   MTPDATATYPE_INT128, MTPDATATYPE_UINT128, MTPDATATYPE_AINT8,
                                 MTPDATATYPE_AUINT8,   MTPDATATYPE_AINT16, MTPDATATYPE_AUINT16, MTPDATATYPE_AINT32,
                                 MTPDATATYPE_AUINT32,  MTPDATATYPE_AINT64, MTPDATATYPE_AUINT64, MTPDATATYPE_AINT128,
                                 MTPDATATYPE_AUINT128, MTPDATATYPE_ASTR,   MTPDATATYPE_STR};

// Transfer sizes a USB transport uses, and none.
const uint64_t k_alignments[] = {0, 1, 64, 512, 1024};

// The transport: locks room for each packet, receives into it, commits what
// arrived (a short packet commits less than it locked).
void receive(mtpbuffer_t& buf, FuzzedDataProvider& in) {
  mtpbuffer_prepareheader(buf, in.PickValueInArray(k_alignments));
  const unsigned packets = in.ConsumeIntegralInRange<unsigned>(1, 6);
  for (unsigned i = 0; i < packets && in.remaining_bytes() > 0; ++i) {
    const size_t room = in.ConsumeIntegralInRange<size_t>(0, 1100);
    const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, room));
    uint8_t* p = nullptr;
    if (!mtpbuffer_lock(buf, room, p)) return;
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    mtpbuffer_unlock(buf, bytes.size());
  }
}

template <typename T>
void extract_scalar(const mtpbuffer_t& buf, uint64_t& pos) {
  T value{};
  mtpbuffer_extract(buf, pos, value);
}

template <typename T>
void extract_array(const mtpbuffer_t& buf, uint64_t& pos, FuzzedDataProvider& in) {
  array_t<T> values;
  array_init(values);
  if (in.ConsumeBool())
    mtpbuffer_extract(buf, pos, values);
  else
    mtpbuffer_extract(buf, pos, values, in.ConsumeIntegral<uint64_t>());
  array_term(values);
}

void extract_value(const mtpbuffer_t& buf, uint64_t& pos, FuzzedDataProvider& in) {
  mtpdatavalue_t v;
  mtpdatavalue_init(v);
  mtpdatavalue_alloc(v, in.PickValueInArray(k_types));
  const bool ok = mtpdatatype_is_array(v.type) && in.ConsumeBool()
                      ? mtpbuffer_extract(buf, pos, v, in.ConsumeIntegral<uint64_t>())
                      : mtpbuffer_extract(buf, pos, v);
  if (ok) {
    string_scope text;
    mtpdatavalue_to_str(v, text);
  }
  mtpdatavalue_term(v);
}

void extract_dataset(const mtpbuffer_t& buf, uint64_t& pos, FuzzedDataProvider& in) {
  mtpdataset_t d;
  mtpdataset_init(d, mtpdatasetform_t(in.ConsumeIntegralInRange<int>(0, 7)),
                  mtpdatatype_from_array(in.PickValueInArray(k_types)));
  if (mtpbuffer_extract(buf, pos, d)) mtpdataset_fill(d);
  string_scope text;
  mtpdataset_to_str(d, text);
  mtpdataset_term(d);
}

void read_sequence(const mtpbuffer_t& buf, FuzzedDataProvider& in) {
  uint64_t pos = 0;
  for (unsigned step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
    switch (in.ConsumeIntegralInRange<int>(0, 20)) {
      case 0: extract_scalar<int8_t>(buf, pos); break;
      case 1: extract_scalar<uint16_t>(buf, pos); break;
      case 2: extract_scalar<uint32_t>(buf, pos); break;
      case 3: extract_scalar<uint64_t>(buf, pos); break;
      case 4: extract_scalar<int128_t>(buf, pos); break;
      case 5: extract_array<int8_t>(buf, pos, in); break;
      case 6: extract_array<uint16_t>(buf, pos, in); break;
      case 7: extract_array<int32_t>(buf, pos, in); break;
      case 8: extract_array<uint64_t>(buf, pos, in); break;
      case 9: {
        string_t s;
        string_init(s);
        mtpbuffer_extract(buf, pos, s);
        string_term(s);
        break;
      }
      case 10: {
        stringarray_t sa;
        stringarray_init(sa);
        if (in.ConsumeBool())
          mtpbuffer_extract(buf, pos, sa);
        else
          mtpbuffer_extract(buf, pos, sa, in.ConsumeIntegral<uint64_t>());
        stringarray_term(sa);
        break;
      }
      case 11: {
        datetime_t date;
        datetime_init(date);
        mtpbuffer_extract(buf, pos, date);
        break;
      }
      case 12:
      case 13: extract_value(buf, pos, in); break;
      case 14:
      case 15: extract_dataset(buf, pos, in); break;
      case 16: pos = 0; break;
      case 17: pos = in.ConsumeIntegralInRange<uint64_t>(0, 2048); break;
      case 18: pos = in.ConsumeIntegral<uint64_t>(); break;  // far past the end, or about to wrap
      case 19: extract_scalar<int16_t>(buf, pos); break;
      default: extract_array<uint8_t>(buf, pos, in); break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tlfuzz::init_runtime();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  mtpbuffer_t buf;
  mtpbuffer_init(buf);
  receive(buf, in);
  // The protocol layer reads a container only once it holds a whole header.
  if (buffer_num_bytes(buf.buffer) >= MTPBUFFER_HEADER_BYTES) {
    const mtpheader_t* header = mtpbuffer_header(buf);
    volatile uint32_t length = header->num_bytes;
    (void)length;
    read_sequence(buf, in);
  }
  mtpbuffer_term(buf);
  return 0;
}
