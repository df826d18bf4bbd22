// The USB driver and the PTP-over-USB transport against the umockdev bench:
// enumeration and device ids, open and session, container framing and
// chunking, events from the interrupt pipe, and the link failures as usbfs
// answers (unplug, stall, time-out, short transfers).
//
// [SECTION] Enumeration
// [SECTION] Session
// [SECTION] Containers
// [SECTION] Events
// [SECTION] Link failures
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "cameratransport/usb/usbcontainer.h"
#include "usb_test_support.h"

using namespace tl;
using namespace usbtest;
using ptptest::bytes_t;
using ptptest::fault_kind_t;

namespace {

using UsbDriver = bench_test;
using UsbTransport = bench_test;

constexpr uint8_t EP_IN = 0x81;
constexpr uint8_t EP_OUT = 0x02;

mtpresponse_t get_deviceinfo(usbtransport_t& t, mtpbuffer_t& buf) {
  return usbtransport_read(t, MTPPROTOCOL_Standard, MTPCOMMAND_GetDeviceInfo, nullptr, 0, buf);
}

}  // namespace

// ---- [SECTION] Enumeration ----------------------------------------------------------------------

// The id of the example: address 0x1c on bus 20, port 2 of a hub on root port 3.
TEST_F(UsbDriver, ListsTheStillImageDeviceWithItsPortPathId) {
  bench->plug(camera("1"), 20, {3, 2}, 0x1c);
  open_driver();
  tltest::array_scope<pnpid_t> ids;
  ASSERT_TRUE(usbdriver_detect(driver(), ids));
  ASSERT_EQ(array_size(ids.get()), 1u);
  pnpid_t& id = array_get(ids.get(), 0);
  EXPECT_EQ(str(id.id), "20.2.1c-3.2-1234.abcd");
  EXPECT_EQ(str(id.path), "20.2.1c-3.2");
  EXPECT_EQ(id.port, 20);
  EXPECT_EQ(id.type, TRANSPORTTYPE_USB);
  pnpid_term(id);
}

TEST_F(UsbDriver, MatchesOnlyAStillImageSettingOfExactlyThreeEndpoints) {
  struct row {
    const char* name;
    usbshape_t shape;
    bool listed;
  };
  std::vector<row> rows(5);
  rows[0] = {"plain", usbshape_t{}, true};
  rows[1] = {"two still-image settings", usbshape_t{}, true};
  rows[1].shape.two_settings = true;
  rows[2] = {"a fourth endpoint", usbshape_t{}, false};
  rows[2].shape.fourth_endpoint = true;
  rows[3] = {"no interrupt endpoint", usbshape_t{}, false};
  rows[3].shape.no_interrupt = true;
  rows[4] = {"another interface class", usbshape_t{}, false};
  rows[4].shape.interface_class = 8;
  int address = 10;
  std::vector<std::string> expected;
  for (row& r : rows) {
    r.shape.product = uint16_t(address);
    bench->plug(camera(std::to_string(address)), 3, {1, address}, address, r.shape);
    if (r.listed) expected.push_back(usbbench::id_of(3, {1, address}, address, r.shape));
    ++address;
  }
  open_driver();
  std::vector<std::string> listed = detect();
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, expected);
}

// ---- [SECTION] Session --------------------------------------------------------------------------

TEST_F(UsbTransport, OpensTheSessionWithTransactionZeroThenCountsFromOne) {
  ptptest::responder& cam = camera("1");
  usbcamera& usb = bench->plug(cam, 1, {4}, 5);
  std::vector<uint32_t> transactions;
  usb.set_in_hook([&](ptptest::incontainer_t& c) { transactions.push_back(c.transaction); });
  open_driver();
  transport_scope s;
  ASSERT_TRUE(open_transport(s.t, usbbench::id_of(1, {4}, 5)));
  EXPECT_EQ(usb.num_claims(), 1u);
  mtptest::mbuf buf;
  EXPECT_EQ(get_deviceinfo(s.t, buf), MTPRESPONSE_OK);
  EXPECT_GT(mtpbuffer_num_bytes(buf), 0u);
  // Near the top of the range the ids wrap to 1, never 0 or 0xFFFFFFFF.
  s.t.next_id = 0xFFFFFFFE;
  EXPECT_EQ(usbtransport_execute(s.t, MTPPROTOCOL_Standard, MTPCOMMAND_CloseSession, nullptr, 0), MTPRESPONSE_OK);
  EXPECT_EQ(usbtransport_execute(s.t, MTPPROTOCOL_Standard, MTPCOMMAND_OpenSession, nullptr, 0), MTPRESPONSE_OK);
  EXPECT_EQ(usbtransport_execute(s.t, MTPPROTOCOL_Standard, MTPCOMMAND_CloseSession, nullptr, 0), MTPRESPONSE_OK);
  EXPECT_EQ(transactions, (std::vector<uint32_t>{0, 1, 1, 0xFFFFFFFE, 0, 1}));
  const std::vector<ptptest::call_t> calls = cam.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0].code, 0x1002);
  EXPECT_EQ(calls[0].params, (std::vector<uint32_t>{1}));
}

TEST_F(UsbTransport, SessionAlreadyOpenIsClosedAndOpenedAgainWithoutReset) {
  ptptest::responder& cam = camera("1");
  usbcamera& usb = bench->plug(cam, 1, {4}, 6);
  cam.add_fault({0x1002, -1, 0, 1, fault_kind_t::Response, 0x201E, 0});
  open_driver();
  transport_scope s;
  tltest::log_capture log;
  ASSERT_TRUE(open_transport(s.t, usbbench::id_of(1, {4}, 6)));
  EXPECT_EQ(usb.num_resets(), 0u);
  EXPECT_EQ(cam.count(0x1002), 2u);
  EXPECT_EQ(cam.count(0x1003), 1u);
  EXPECT_TRUE(log.contains("USB session already open, forcing close/reopen"));
}

// A camera whose session cannot be opened is reset once; it comes back at a
// new address, so the second attempt finds no device.
TEST_F(UsbTransport, BadSessionResetsTheDeviceOnceAndFailsWhenItReenumerates) {
  ptptest::responder& cam = camera("1");
  usbcamera& usb = bench->plug(cam, 1, {4}, 7);
  cam.add_fault({0x1002, -1, 0, -1, fault_kind_t::Response, 0x2002, 0});
  usb.vanish_on_reset(true);
  open_driver();
  transport_scope s;
  tltest::log_capture log;
  EXPECT_FALSE(open_transport(s.t, usbbench::id_of(1, {4}, 7)));
  EXPECT_EQ(usb.num_resets(), 1u);
  EXPECT_TRUE(log.contains("USB session in bad state, forcing reset"));
  EXPECT_FALSE(usbtransport_is_open(s.t));
}

TEST_F(UsbTransport, ClosingALostDeviceSendsNoCloseSession) {
  ptptest::responder& cam = camera("1");
  bench->plug(cam, 1, {4}, 8);
  open_driver();
  transport_scope s;
  ASSERT_TRUE(open_transport(s.t, usbbench::id_of(1, {4}, 8)));
  tltest::log_capture log;
  usbtransport_close(s.t, true);
  EXPECT_EQ(cam.count(0x1003), 0u);
  EXPECT_TRUE(log.contains("skipping USB close session due to lost/hung handle"));
}

// ---- [SECTION] Containers -----------------------------------------------------------------------

// A 10,000-byte container on 512-byte packets: the first packet, then the
// body in chunks of the transfer size.
TEST_F(UsbTransport, ReadsTheContainerBodyInChunksOfTheTransferSize) {
  struct row {
    const char* size;
    size_t data_urbs;
  };
  const row rows[] = {{"0", 1 + 19}, {"-1", 1 + 1}, {"1048576", 1 + 1}, {"1024", 1 + 10}};
  ptptest::responder& cam = camera("1");
  ptptest::object_t o;
  o.bytes = bytes_t(10000 - 12, 0x5A);
  for (size_t i = 0; i < o.bytes.size(); ++i) o.bytes[i] = uint8_t(i * 7);
  const uint32_t handle = cam.add_object(o, false);
  usbcamera& usb = bench->plug(cam, 1, {4}, 9);
  open_driver();
  transport_scope s;
  ASSERT_TRUE(open_transport(s.t, usbbench::id_of(1, {4}, 9)));
  for (const row& r : rows) {
    set_transfer_size(r.size);
    mtptest::mbuf buf;
    usb.clear_stats();
    ASSERT_EQ(usbtransport_read(s.t, MTPPROTOCOL_Standard, MTPCOMMAND_GetObject, &handle, 1, buf), MTPRESPONSE_OK)
        << r.size;
    EXPECT_EQ(mtptest::payload(buf), o.bytes) << r.size;
    // The data container's reads and the response's one.
    EXPECT_EQ(usb.stats(EP_IN).submits, r.data_urbs + 1) << r.size;
    EXPECT_EQ(usb.stats(EP_OUT).submits, 1u) << r.size;
  }
}

// A data container of whole packets is followed by a zero-length packet,
// which the next container read consumes.
TEST_F(UsbTransport, ZeroLengthPacketAfterWholePacketsIsConsumed) {
  ptptest::responder& cam = camera("1");
  ptptest::object_t o;
  o.bytes = bytes_t(1024 - 12, 0x33);
  const uint32_t handle = cam.add_object(o, false);
  bench->plug(cam, 1, {4}, 10);
  open_driver();
  transport_scope s;
  ASSERT_TRUE(open_transport(s.t, usbbench::id_of(1, {4}, 10)));
  mtptest::mbuf buf;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(usbtransport_read(s.t, MTPPROTOCOL_Standard, MTPCOMMAND_GetObject, &handle, 1, buf), MTPRESPONSE_OK);
    EXPECT_EQ(mtptest::payload(buf), o.bytes);
  }
}

TEST_F(UsbTransport, WhatTheCameraSendsBackDecidesTheResult) {
  struct row {
    const char* name;
    std::function<void(ptptest::incontainer_t&)> hook;
    mtpresponse_t result;
    const char* line;
  };
  const row rows[] = {
      {"response with a wrong transaction id",
       [](ptptest::incontainer_t& c) {
         if (c.type == 3) c.transaction += 5;
       },
       MTPRESPONSE_General_Error, "USB transfer transaction id mismatch"},
      {"no data phase",
       [](ptptest::incontainer_t& c) {
         if (c.type == 2) c.keep = false;
       },
       MTPRESPONSE_Incomplete_Transfer, "failed to read USB data"},
      {"data of another operation",
       [](ptptest::incontainer_t& c) {
         if (c.type == 2) c.code = 0x1009;
       },
       MTPRESPONSE_General_Error, "(op code 4105)"},
      {"a container type that does not exist",
       [](ptptest::incontainer_t& c) {
         if (c.type == 2) c.type = 7;
       },
       MTPRESPONSE_General_Error, "USB transfer container type invalid: 7"},
      {"a data container beyond the cap",
       [](ptptest::incontainer_t& c) {
         if (c.type == 2) c.length = 0xF0000000u;
       },
       MTPRESPONSE_General_Error, "USB transfer container too large"},
  };
  int address = 20;
  for (const row& r : rows) {
    ptptest::responder& cam = camera(std::to_string(address));
    usbcamera& usb = bench->plug(cam, 2, {address}, address);
    if (address == 20) open_driver();
    transport_scope s;
    ASSERT_TRUE(open_transport(s.t, usbbench::id_of(2, {address}, address))) << r.name;
    usb.set_in_hook(r.hook);
    tltest::log_capture log;
    mtptest::mbuf buf;
    EXPECT_EQ(get_deviceinfo(s.t, buf), r.result) << r.name;
    EXPECT_TRUE(log.contains(r.line)) << r.name;
    usb.set_in_hook(nullptr);
    ++address;
  }
}

// A camera that refuses the operation answers with its response at once:
// its own code is the result, and the session goes on.
TEST_F(UsbTransport, ARefusalInPlaceOfTheDataKeepsTheCamerasCode) {
  ptptest::responder& cam = camera("1");
  bench->plug(cam, 1, {4}, 15);
  open_driver();
  transport_scope s;
  ASSERT_TRUE(open_transport(s.t, usbbench::id_of(1, {4}, 15)));
  tltest::log_capture log;
  mtptest::mbuf buf;
  const uint32_t handle = 0x77;
  EXPECT_EQ(usbtransport_read(s.t, MTPPROTOCOL_Standard, MTPCOMMAND_GetObjectInfo, &handle, 1, buf),
            MTPRESPONSE_Invalid_ObjectHandle);
  cam.add_fault({0x1001, -1, 0, 1, fault_kind_t::Response, ptptest::OPERATION_NOT_SUPPORTED, 0});
  EXPECT_EQ(get_deviceinfo(s.t, buf), MTPRESPONSE_Operation_Not_Supported);
  EXPECT_FALSE(log.contains("failed to read USB data"));
  EXPECT_EQ(get_deviceinfo(s.t, buf), MTPRESPONSE_OK);
  EXPECT_GT(mtpbuffer_num_bytes(buf), 0u);
}

TEST_F(UsbTransport, WritesTheDataPhaseAsOneContainer) {
  ptptest::responder& cam = camera("1");
  bench->plug(cam, 1, {4}, 11);
  open_driver();
  transport_scope s;
  ASSERT_TRUE(open_transport(s.t, usbbench::id_of(1, {4}, 11)));
  mtptest::mbuf buf;
  mtpbuffer_clear(buf);
  mtpbuffer_write(buf, uint16_t(400));
  const uint32_t code = 0x5007;
  EXPECT_EQ(usbtransport_write(s.t, MTPPROTOCOL_Standard, MTPCOMMAND_SetDevicePropValue, &code, 1, buf),
            MTPRESPONSE_OK);
  EXPECT_EQ(cam.property_value(0x5007).i, 400);
}

// ---- [SECTION] Events ---------------------------------------------------------------------------

TEST_F(UsbTransport, EventsArriveOnTheInterruptPipeInOrder) {
  ptptest::responder& cam = camera("1");
  usbshape_t shape;
  shape.event_packet = 8;  // every event container takes several packets
  usbcamera& usb = bench->plug(cam, 1, {4}, 12, shape);
  open_driver();
  transport_scope s;
  ASSERT_TRUE(open_transport(s.t, usbbench::id_of(1, {4}, 12, shape)));
  cam.push_event(0x4002, {7, 8, 9});
  cam.push_event(0x400D);
  // A container that claims a length no event has, and one too short for a
  // header: both are let go, and what follows still arrives.
  usb.push_raw_event(ptptest::container_bytes(4, 0x4006, 0xFFFFFFFF, {}, 4));
  usb.push_raw_event(bytes_t{1, 2, 3});
  cam.push_event(0x4006, {0x5007});
  // A capture's events may carry its transaction id: valid, no error.
  usb.push_raw_event(ptptest::container_bytes(4, 0x4002, 3, {9, 0, 0, 0}));
  tltest::array_scope<mtpdeviceevent_t> events;
  tltest::log_capture log;
  ASSERT_TRUE(pump_until(driver(), [&] {
    usbtransport_update(s.t, events);
    return array_size(events.get()) >= 4;
  }));
  ASSERT_EQ(array_size(events.get()), 4u);
  // The raw bytes go out first, the camera's queue after them.
  EXPECT_EQ(array_get(events.get(), 0).code, mtpevent_t(0x4002));
  EXPECT_EQ(array_get(events.get(), 0).param, 9u);
  EXPECT_EQ(array_get(events.get(), 1).code, mtpevent_t(0x4002));
  EXPECT_EQ(array_get(events.get(), 1).param, 7u);
  EXPECT_EQ(array_get(events.get(), 2).code, mtpevent_t(0x400D));
  EXPECT_EQ(array_get(events.get(), 2).param, 0u);
  EXPECT_EQ(array_get(events.get(), 3).code, mtpevent_t(0x4006));
  EXPECT_EQ(array_get(events.get(), 3).param, 0x5007u);
  EXPECT_TRUE(log.contains("USB event container length invalid: 4"));
  EXPECT_TRUE(log.contains("USB event container too short: 3 bytes"));
  EXPECT_FALSE(log.contains("transaction id mismatch"));
}

// A camera that floods its interrupt pipe: the transfer collects a bounded
// number of events between two updates and then leaves the rest with the
// camera, so libusb's event handling does not drain the flood on its own.
TEST_F(UsbTransport, TheInterruptPipeRestsWhileItsEventsWaitForAnUpdate) {
  ptptest::responder& cam = camera("1");
  bench->plug(cam, 1, {4}, 19);
  open_driver();
  transport_scope s;
  ASSERT_TRUE(open_transport(s.t, usbbench::id_of(1, {4}, 19)));
  const size_t n = 3 * USBTRANSPORT_MAX_EVENTS;
  for (size_t i = 0; i < n; ++i) cam.push_event(0x4002, {uint32_t(100 + i)});
  ASSERT_TRUE(pump_until(driver(), [&] { return cam.num_events() == n - USBTRANSPORT_MAX_EVENTS; }));
  for (int i = 0; i < 20; ++i) usbdriver_poll_events(driver());
  EXPECT_EQ(cam.num_events(), n - USBTRANSPORT_MAX_EVENTS);
  // An update takes the oldest, as many as asked for, and starts the
  // transfer again once there is room; the rest follow in order.
  tltest::array_scope<mtpdeviceevent_t> events;
  usbtransport_update(s.t, events, 3);
  ASSERT_EQ(array_size(events.get()), 3u);
  EXPECT_EQ(array_get(events.get(), 0).param, 100u);
  usbtransport_update(s.t, events);
  ASSERT_GE(array_size(events.get()), USBTRANSPORT_MAX_EVENTS);
  ASSERT_TRUE(pump_until(driver(), [&] {
    usbtransport_update(s.t, events);
    return array_size(events.get()) == n;
  }));
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(array_get(events.get(), i).param, uint32_t(100 + i));
}

// ---- [SECTION] Link failures --------------------------------------------------------------------

TEST_F(UsbTransport, UnplugRaisesDeviceDetachedAndStopsTheEvents) {
  ptptest::responder& cam = camera("1");
  usbcamera& usb = bench->plug(cam, 1, {4}, 13);
  open_driver();
  transport_scope s;
  ASSERT_TRUE(open_transport(s.t, usbbench::id_of(1, {4}, 13)));
  usb.unplug();
  mtptest::mbuf buf;
  EXPECT_EQ(get_deviceinfo(s.t, buf), MTPRESPONSE_General_Error);
  tltest::array_scope<mtpdeviceevent_t> events;
  ASSERT_TRUE(
      pump_until(driver(), [&] { return (usbtransport_update(s.t, events) & CAMERAUPDATEFLAG_DeviceDetached) != 0; }));
  cam.push_event(0x4002, {1});
  EXPECT_EQ(usbtransport_update(s.t, events), uint32_t(CAMERAUPDATEFLAG_DeviceDetached));
  EXPECT_EQ(array_size(events.get()), 0u);
  usbtransport_close(s.t, true);
}

TEST_F(UsbTransport, AStalledPipeFailsTheCommand) {
  ptptest::responder& cam = camera("1");
  usbcamera& usb = bench->plug(cam, 1, {4}, 14);
  open_driver();
  transport_scope s;
  ASSERT_TRUE(open_transport(s.t, usbbench::id_of(1, {4}, 14)));
  usb.stall_in(1);
  tltest::log_capture log;
  mtptest::mbuf buf;
  EXPECT_EQ(get_deviceinfo(s.t, buf), MTPRESPONSE_General_Error);
  EXPECT_TRUE(log.contains("failed to read USB endpoint (header): -9 LIBUSB_ERROR_PIPE"));
}

// A camera that takes longer than one read time-out to start answering gets
// one more read before the command fails.
TEST_F(UsbTransport, OneTimeOutIsWaitedOutBeforeTheCommandFails) {
  ptptest::responder& cam = camera("1");
  usbcamera& usb = bench->plug(cam, 1, {4}, 15);
  open_driver();
  transport_scope s;
  ASSERT_TRUE(open_transport(s.t, usbbench::id_of(1, {4}, 15)));
  usb.hold_in(1);
  mtptest::mbuf buf;
  EXPECT_EQ(get_deviceinfo(s.t, buf), MTPRESPONSE_OK);
  EXPECT_GT(mtpbuffer_num_bytes(buf), 0u);
}

// A command container whose sending timed out part way is finished, not
// sent again from its start: the camera reads one byte stream.
TEST_F(UsbTransport, ATimedOutWriteSendsOnlyWhatIsLeft) {
  ptptest::responder& cam = camera("1");
  usbcamera& usb = bench->plug(cam, 1, {4}, 16);
  open_driver();
  transport_scope s;
  ASSERT_TRUE(open_transport(s.t, usbbench::id_of(1, {4}, 16)));
  usb.clear_stats();
  usb.hold_out_after(6);
  const uint32_t code = 0x5007;
  mtptest::mbuf buf;
  EXPECT_EQ(usbtransport_read(s.t, MTPPROTOCOL_Standard, MTPCOMMAND_GetDevicePropDesc, &code, 1, buf), MTPRESPONSE_OK);
  EXPECT_EQ(usb.stats(EP_OUT).bytes, 16u);
  EXPECT_EQ(cam.count(0x1014), 1u);
}

// After a time-out, every further transfer of the same container waits only
// the short second wait: a camera that stopped answering costs one time-out,
// not one per retry. Scripted pipes, no device.
TEST(UsbContainer, AfterATimeOutTheSameContainerWaitsOnlyBriefly) {
  struct pipe_script {
    std::vector<unsigned> waits;
    int header_bytes = 0;  // the first read brings this much of a 10,000-byte container, then silence
  };
  auto transfer = [](void* context, uint8_t, uint8_t* data, int length, int* transferred, unsigned timeout_ms) {
    pipe_script& p = *static_cast<pipe_script*>(context);
    p.waits.push_back(timeout_ms);
    *transferred = 0;
    if (p.waits.size() == 1 && p.header_bytes > 0 && length >= p.header_bytes) {
      const bytes_t c = ptptest::container_bytes(2, 0x1009, 1, bytes_t(10000 - 12, 0x11));
      std::copy(c.begin(), c.begin() + p.header_bytes, data);
      *transferred = p.header_bytes;
      return 0;
    }
    return int(LIBUSB_ERROR_TIMEOUT);
  };
  const unsigned first = USBCONTAINER_READ_TIMEOUT_MS, second = USBCONTAINER_SECOND_WAIT_MS;
  struct row {
    const char* name;
    bool send;
    int header_bytes;
    std::vector<unsigned> waits;
  };
  const row rows[] = {
      {"no header comes", false, 0, {first, second}},
      {"the body stops coming", false, 512, {first, first, second, second}},
      {"the camera takes no command", true, 0, {1000, second, second}},
  };
  for (const row& r : rows) {
    pipe_script p;
    p.header_bytes = r.header_bytes;
    const usbpipe_t pipe{transfer, &p, uint8_t(r.send ? EP_OUT : EP_IN), 512, nullptr};
    uint32_t flags = 0;
    trresult_t result = TRRESULT_Ok;
    if (r.send) {
      const bytes_t command = ptptest::container_bytes(1, 0x1001, 1, {});
      result = usbcontainer_send(pipe, command.data(), command.size(), 1000, flags);
    } else {
      mtptest::mbuf buf;
      result = usbcontainer_receive(pipe, buf, 1, 1048576, USBCONTAINER_MAX_DATA_BYTES, flags);
    }
    EXPECT_EQ(result, TRRESULT_Timeout) << r.name;
    EXPECT_EQ(p.waits, r.waits) << r.name;
  }
}

// Short transfers: every URB brings fewer bytes than asked for.
TEST_F(UsbTransport, ShortTransfersStillDeliverTheWholeContainer) {
  ptptest::responder& cam = camera("1");
  ptptest::object_t o;
  o.bytes = bytes_t(70000, 0x44);
  const uint32_t handle = cam.add_object(o, false);
  usbcamera& usb = bench->plug(cam, 1, {4}, 17);
  open_driver();
  transport_scope s;
  ASSERT_TRUE(open_transport(s.t, usbbench::id_of(1, {4}, 17)));
  usb.limit_in(512 * 20);
  mtptest::mbuf buf;
  ASSERT_EQ(usbtransport_read(s.t, MTPPROTOCOL_Standard, MTPCOMMAND_GetObject, &handle, 1, buf), MTPRESPONSE_OK);
  EXPECT_EQ(mtptest::payload(buf), o.bytes);
}

TEST_F(UsbTransport, AnEndpointWithoutPacketSizeIsNotOpened) {
  ptptest::responder& cam = camera("1");
  usbshape_t shape;
  shape.in_packet_override = 0;
  bench->plug(cam, 1, {4}, 18, shape);
  open_driver();
  transport_scope s;
  tltest::log_capture log;
  EXPECT_FALSE(open_transport(s.t, usbbench::id_of(1, {4}, 18)));
  EXPECT_TRUE(log.contains("USB endpoint 81 reports no packet size"));
}
