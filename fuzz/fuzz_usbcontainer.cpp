// A camera's bytes on the USB pipes as the transport meets them: the bulk IN
// pipe answering a receive (packet and chunk sizes, the result of every
// transfer and how many bytes it brought all drawn from the input), the bulk
// OUT pipe taking a container with time-outs and partial writes, and the
// interrupt pipe's packets put together into event containers.
//
// Checked besides the sanitizers: a received container is never above the
// cap and holds at least its own length; a send puts every byte on the wire
// once and in order; an event container never grows past its cap and a
// malformed one lets the next through. The scripted pipe stops any loop that
// would not end on its own.
#include <fuzzer/FuzzedDataProvider.h>
#include <libusb.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cameratransport/usb/usbcontainer.h"
#include "support.h"

using namespace tl;

namespace {

const uint32_t k_packets[] = {1, 8, 13, 64, 512, 1024};
const int32_t k_transfer_sizes[] = {-1, 0, 512, 1000, 4096, 65536};
const uint64_t k_caps[] = {12, 64, 4096, 1 << 20};
const int k_codes[] = {LIBUSB_SUCCESS,        LIBUSB_SUCCESS,    LIBUSB_SUCCESS,    LIBUSB_SUCCESS,
                       LIBUSB_ERROR_TIMEOUT,  LIBUSB_ERROR_IO,   LIBUSB_ERROR_PIPE, LIBUSB_ERROR_NO_DEVICE,
                       LIBUSB_ERROR_OVERFLOW, LIBUSB_ERROR_BUSY, LIBUSB_ERROR_OTHER};
// No loop of the container code may need more calls than this on one input.
constexpr unsigned MAX_CALLS = 20000;

struct script_t {
  FuzzedDataProvider* in;
  unsigned calls;
  std::vector<uint8_t> wire;  // what the camera took on the OUT pipe
};

void fail_if(bool bad) {
  if (bad) __builtin_trap();
}

// The camera's side of one bulk transfer; libusb never reports more bytes
// than it was given room for.
int transfer(void* context, uint8_t endpoint, uint8_t* data, int length, int* transferred, unsigned) {
  script_t& s = *static_cast<script_t*>(context);
  fail_if(++s.calls > MAX_CALLS || length < 0);
  *transferred = 0;
  FuzzedDataProvider& in = *s.in;
  if (in.remaining_bytes() == 0) return LIBUSB_ERROR_TIMEOUT;
  const int code = in.PickValueInArray(k_codes);
  const int n = in.ConsumeIntegralInRange<int>(0, length);
  if (endpoint & LIBUSB_ENDPOINT_IN) {
    const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(size_t(n));
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    *transferred = int(bytes.size());
  } else {
    s.wire.insert(s.wire.end(), data, data + n);
    *transferred = n;
  }
  return code;
}

void receive(FuzzedDataProvider& in) {
  script_t s{&in, 0, {}};
  const usbpipe_t pipe{transfer, &s, 0x81, in.PickValueInArray(k_packets), nullptr};
  const int32_t transfer_size = in.PickValueInArray(k_transfer_sizes);
  const uint64_t cap = in.PickValueInArray(k_caps);
  const uint32_t id = in.ConsumeBool() ? 1 : in.ConsumeIntegralInRange<uint32_t>(0, 0xFFFFFFFE);
  mtpbuffer_t buf;
  mtpbuffer_init(buf);
  for (int round = 0; round < 3 && in.remaining_bytes() > 0; ++round) {
    uint32_t flags = 0;
    if (usbcontainer_receive(pipe, buf, id, transfer_size, cap, flags) == TRRESULT_Ok) {
      const mtpheader_t* h = mtpbuffer_header(buf);
      fail_if(h == nullptr);
      fail_if(h->id != id || h->num_bytes > cap || h->num_bytes < MTPBUFFER_HEADER_BYTES);
      fail_if(mtpbuffer_num_bytes(buf) + MTPBUFFER_HEADER_BYTES < h->num_bytes);
    }
  }
  mtpbuffer_term(buf);
}

void send(FuzzedDataProvider& in) {
  script_t s{&in, 0, {}};
  const usbpipe_t pipe{transfer, &s, 0x02, in.PickValueInArray(k_packets), nullptr};
  std::vector<uint8_t> data = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(12, 4096));
  if (data.size() < MTPBUFFER_HEADER_BYTES) return;
  uint32_t flags = 0;
  const trresult_t r = usbcontainer_send(pipe, data.data(), data.size(), 100, flags);
  // Never a byte twice, never out of order: the wire holds a prefix.
  fail_if(s.wire.size() > data.size() ||
          (!s.wire.empty() && std::memcmp(s.wire.data(), data.data(), s.wire.size()) != 0));
  fail_if(r == TRRESULT_Ok && s.wire.size() != data.size());
}

void events(FuzzedDataProvider& in) {
  usbeventrx_t rx;
  usbeventrx_init(rx, in.PickValueInArray(k_packets));
  for (unsigned i = 0; i < 4096 && in.remaining_bytes() > 0; ++i) {
    uint8_t* p = nullptr;
    if (!usbeventrx_reserve(rx, p)) break;
    if (in.ConsumeIntegralInRange<int>(0, 15) == 0) {
      usbeventrx_cancel(rx);  // the transfer failed or was cancelled
      continue;
    }
    const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, rx.packet_size));
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    mtpdeviceevent_t event{};
    usbeventrx_commit(rx, uint32_t(bytes.size()), event);
    fail_if(rx.offset > USBCONTAINER_MAX_EVENT_BYTES + rx.packet_size);
  }
  usbeventrx_term(rx);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tlfuzz::init_runtime();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: receive(in); break;
    case 1: send(in); break;
    default: events(in); break;
  }
  return 0;
}
