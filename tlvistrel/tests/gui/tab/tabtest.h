// What the tab tests share: the application started over a test grid, the
// model tester, and the live options' table and network fields kept and put
// back around each test.
#pragma once

#include <gtest/gtest.h>

#include "appcontext.h"
#include "modeltest.h"
#include "options.h"

namespace tabtest {

class TabTest : public ::testing::Test {
 protected:
  TabTest() {
    appcontext_scope ctx;
    options_init(kept);
    options_reset(kept);
    copy(*appcontext_options(ctx), kept);
  }
  ~TabTest() override {
    appcontext_scope ctx;
    copy(kept, *appcontext_options(ctx));
    options_term(kept);
  }
  static options_t& options() {
    appcontext_scope ctx;
    return *appcontext_options(ctx);
  }
  // The fields these tests change, from one record into another.
  static void copy(const options_t& from, options_t& to) {
    tl::buffer_set(to.cameradbState, from.cameradbState);
    tl::buffer_set(to.photodbState, from.photodbState);
    tl::buffer_set(to.nodedbState, from.nodedbState);
    to.enableNetwork = from.enableNetwork;
    to.networkSendDiscovery = from.networkSendDiscovery;
    to.networkLiveviewConsumer = from.networkLiveviewConsumer;
    to.networkPriorityMode = from.networkPriorityMode;
    to.networkPort = from.networkPort;
    to.networkMaxTransfers = from.networkMaxTransfers;
    to.networkTransferSize = from.networkTransferSize;
    to.nodeTimeout = from.nodeTimeout;
    to.networkMode = from.networkMode;
    to.networkTransferMode = from.networkTransferMode;
    tl::string_set(to.networkDiscoveryMode, from.networkDiscoveryMode);
    tl::string_set(to.networkMulticastGroup, from.networkMulticastGroup);
    to.showCameraLostPopup = from.showCameraLostPopup;
    to.enablePhotoDisplay = from.enablePhotoDisplay;
  }

  options_t kept;
  modeltest::icons icons;
  modeltest::gridfixture g;
  modeltest::testers testers;
  modeltest::started_app app;
};

}  // namespace tabtest
