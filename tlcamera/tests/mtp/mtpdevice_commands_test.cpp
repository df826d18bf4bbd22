// The PTP device's command wrappers: command texts, log lines, the error and
// zero-read counters, and the failure test that makes the owner give a
// camera up.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "mtpdevice_test_support.h"
#include "tl/core/log.h"
#include "tl/core/runtime.h"
#include "tl/mtp/mtpcontext.h"

using namespace tl;
using mtpdevicetest::device_test;
using mtpdevicetest::str;
using ptptest::fault_kind_t;

namespace {

using MtpDeviceCommands = device_test;

// Builds the text that the log lines use for a command. An empty parameter list is allowed and
// gives "()".
std::string command_text(const mtpdevice_t& d, mtpcommand_t command, std::initializer_list<uint32_t> params) {
  string_scope text;
  mtpdevice_command_str(d, text, command, params.begin(), int(params.size()));
  return str(text);
}

}  // namespace

TEST_F(MtpDeviceCommands, CommandTextsNameTheOperationAndItsParameters) {
  // Parameters are printed in hex without prefix or padding, so 0x100000 reads as 100000 and is
  // easily taken for a decimal number.
  EXPECT_EQ(command_text(dev, MTPCOMMAND_GetPartialObject, {0x12, 0, 0x100000}), "GetPartialObject(12,0,100000)");
  EXPECT_EQ(command_text(dev, MTPCOMMAND_GetDeviceInfo, {}), "GetDeviceInfo()");
  EXPECT_EQ(command_text(dev, MTPCOMMAND_DeleteObject, {0xFFFFFFFF}), "DeleteObject(ffffffff)");
}

// The fixture's connect() is left out on purpose. The three calls must return false before
// anything else happens: a missing transport is not a camera error, so it neither logs nor raises
// the error count.
TEST_F(MtpDeviceCommands, WithoutTransportNothingIsSentOrLogged) {
  tltest::log_capture log;
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  EXPECT_FALSE(mtpdevice_execute(dev, MTPCOMMAND_InitiateCapture, nullptr, 0));
  EXPECT_FALSE(mtpdevice_read(dev, buf, MTPCOMMAND_GetDeviceInfo, nullptr, 0));
  EXPECT_FALSE(mtpdevice_write(dev, buf, MTPCOMMAND_SetDevicePropValue, nullptr, 0));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(dev->num_minor_errors, 0);
}

// The sixth zero-length read fails the device, the fifth does not; the
// failure is logged once.
TEST_F(MtpDeviceCommands, SixthZeroReadFailsTheDevice) {
  connect();
  // Makes the camera answer GetDevicePropValue (0x1015) with no data. The fault has to last
  // through all six reads.
  cam.add_fault({0x1015, -1, 0, -1, fault_kind_t::Empty, 0, 0});
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  const uint32_t code = 0x5007;
  tltest::log_capture log;
  for (int i = 1; i <= 6; ++i) {
    // An empty answer still counts as a successful read. It is tallied apart from the errors,
    // which is why the failure line below shows 0 minor and 6 zero reads.
    EXPECT_TRUE(mtpdevice_read(dev, buf, MTPCOMMAND_GetDevicePropValue, &code, 1)) << "read " << i;
    EXPECT_EQ(mtpdevice_has_failed(dev), i == 6) << "after read " << i;
  }
  EXPECT_TRUE(log.contains("12345] zero sized PTP read from device: GetDevicePropValue(5007)"));
  EXPECT_TRUE(mtpdevice_has_failed(dev));
  int failures = 0;
  // Adds one for each matching line, so a failure reported again by a later check would give more
  // than 1.
  for (const std::string& line : log.lines())
    failures +=
        line.find("communication issues detected for camera: 0 fatal, 0 minor, 6 zero reads") != std::string::npos;
  EXPECT_EQ(failures, 1);
  // A failed device does no cycle work.
  const size_t calls = cam.calls().size();
  // Gives the device a cycle in which it could talk to the camera. The call count must stay as it
  // was.
  cycle_after(2000);
  EXPECT_EQ(cam.calls().size(), calls);
}

TEST_F(MtpDeviceCommands, WhatTheStandardSetCountsAsFatal) {
  struct row {
    mtpcommand_t command;
    uint16_t response;
    const char* line;
    bool fatal;
  };
  // The same response can weigh differently by command: General_Error fails the device after
  // DeleteObject but not after InitiateCapture. DeleteObject with a bad handle is an ordinary
  // error, as the camera did answer properly.
  const row rows[] = {
      // A capture the camera cannot take is no failing camera.
      {MTPCOMMAND_InitiateCapture, 0x2002, "12345] camera refused the capture: General_Error (2002)", false},
      {MTPCOMMAND_InitiateCapture, 0x2019, "12345] camera refused the capture: Device_Busy (2019)", false},
      {MTPCOMMAND_DeleteObject, 0x2002, "] failed to execute PTP command: DeleteObject(9) - General_Error", true},
      {MTPCOMMAND_DeleteObject, 0x2003, "] failed to execute PTP command: DeleteObject(9) - Session_Not_Open", true},
      {MTPCOMMAND_DeleteObject, 0x2009, "] failed to execute PTP command: DeleteObject(9) - Invalid_ObjectHandle",
       false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.command) + " " + std::to_string(r.response));
    // A fresh camera and device for each row, because a failed state or an error count from one
    // row would spoil the next.
    ptptest::responder c;
    mtpdevice_scope d;
    ASSERT_TRUE(ptptest::setup(d, c));
    c.add_fault({uint16_t(r.command), -1, 0, 1, fault_kind_t::Response, r.response, 0});
    tltest::log_capture log;
    const uint32_t handle = 9;
    // DeleteObject takes the handle as its one parameter, while InitiateCapture is sent with none
    // although the pointer is passed.
    EXPECT_FALSE(mtpdevice_execute(d, r.command, &handle, r.command == MTPCOMMAND_DeleteObject ? 1 : 0));
    EXPECT_TRUE(log.contains(r.line));
    EXPECT_EQ(log.lines().size(), 1u) << "one line for one failure";
    // A refused capture is counted as a minor error too. It just does not fail the device.
    EXPECT_EQ(d->num_minor_errors, 1);
    EXPECT_EQ(mtpdevice_has_failed(d), r.fatal);
    // This device belongs to the row and not to the fixture, so the row disconnects it before its
    // scope ends.
    mtpdevice_disconnect(d);
    mtpdevice_update_end(d);
  }
}

TEST_F(MtpDeviceCommands, FailureLinesNameThePropertyOnlyForPropertyReads) {
  connect();
  mtpcontext_scope context;
  mtpbuffer_t& buf = mtpcontext_buffer(context);
  tltest::log_capture log;
  const uint32_t code = 0x5007;
  cam.add_fault({0x1015, -1, 0, 1, fault_kind_t::Response, ptptest::DEVICE_BUSY, 0});
  EXPECT_FALSE(mtpdevice_read(dev, buf, MTPCOMMAND_GetDevicePropValue, &code, 1));
  // For property commands the first parameter is a property code, so its name follows the command
  // text. Writes name it in the same way further down.
  EXPECT_TRUE(log.contains("12345] failed to execute PTP read: GetDevicePropValue(5007) - FNumber - Device_Busy ("));

  const uint32_t handle = 0x77;
  EXPECT_FALSE(mtpdevice_read(dev, buf, MTPCOMMAND_GetObjectInfo, &handle, 1));
  // Here the parameter is an object handle. Looking it up as a property would print a misleading
  // name, so the line goes straight on to the response.
  EXPECT_TRUE(log.contains("12345] failed to execute PTP read: GetObjectInfo(77) - Invalid_ObjectHandle ("));

  mtpbuffer_clear(buf);
  // The payload must be in the buffer before the write sends it, and the clear before it removes
  // what the last transfer left there.
  mtpbuffer_write(buf, static_cast<unsigned short>(123));  // not an aperture the camera offers
  EXPECT_FALSE(mtpdevice_write(dev, buf, MTPCOMMAND_SetDevicePropValue, &code, 1));
  EXPECT_TRUE(log.contains(
      "12345] failed to execute PTP write: SetDevicePropValue(5007) - FNumber - Invalid_DeviceProp_Value ("));
  mtpbuffer_clear(buf);
  mtpbuffer_write(buf, static_cast<unsigned short>(800));
  EXPECT_TRUE(mtpdevice_write(dev, buf, MTPCOMMAND_SetDevicePropValue, &code, 1));
  EXPECT_TRUE(log.contains("12345] sent PTP property to device: FNumber"));
  // Looks at the camera's own state, so the write is known to have arrived and not just to have
  // been logged.
  EXPECT_EQ(cam.property_value(0x5007).i, 800);

  EXPECT_TRUE(mtpdevice_execute(dev, MTPCOMMAND_InitiateCapture, nullptr, 0));
  EXPECT_TRUE(log.contains("12345] sent PTP command to device: InitiateCapture()"));
  // The busy read, the bad handle and the refused write. The two successful calls neither add to
  // the count nor reset it.
  EXPECT_EQ(dev->num_minor_errors, 3);
}

TEST_F(MtpDeviceCommands, TraceShowsTheFirstBytesOfEveryRead) {
  connect();
  // Switched on after connecting, so the trace of the connection itself stays out of the captured
  // lines.
  log_enable(LOGLEVEL_Trace, LOGMODULE_Camera, true);
  tltest::log_capture log;
  mtpcontext_scope context;
  EXPECT_TRUE(mtpdevice_read(dev, mtpcontext_buffer(context), MTPCOMMAND_GetStorageIDs, nullptr, 0));
  // Switched off before the checks, as the log setting is global and would otherwise reach later
  // tests.
  log_enable(LOGLEVEL_Trace, LOGMODULE_Camera, false);
  EXPECT_TRUE(log.contains("12345] read PTP data from device: GetStorageIDs()"));
  EXPECT_TRUE(log.contains("12345] PTP output transfer data: GetStorageIDs()"));
  // Eight bytes are a 4-byte count and one 4-byte storage ID, well under the 64 that a trace line
  // shows.
  EXPECT_TRUE(log.contains("8 bytes (showing max 64)"));
}

// Every call reaches the camera on the thread that made it.
TEST_F(MtpDeviceCommands, TheCallLogKeepsTheCallingThread) {
  connect();
  // Drops the calls made while connecting, so that the one read below is the whole log.
  cam.clear_calls();
  std::thread worker([&] {
    // The library is started and ended on the worker thread itself. The inner block makes the
    // context end before tl::term().
    tl::init();
    {
      mtpcontext_scope context;
      mtpdevice_read(dev, mtpcontext_buffer(context), MTPCOMMAND_GetStorageIDs, nullptr, 0);
    }
    tl::term();
  });
  // The call log is read after the join, so the worker has finished adding to it.
  worker.join();
  const std::vector<ptptest::call_t> calls = cam.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].code, 0x1004);
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());
}
