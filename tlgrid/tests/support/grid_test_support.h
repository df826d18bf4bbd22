// Shared helpers of the grid tests: texts, whole messages held by value, and
// messages built the way a peer would build them (the camera tests' own), with
// the grid's headers.
#pragma once

#include "camera_test_support.h"
#include "message_test_support.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridmsg.h"

namespace gridtest {

using cameratest::add_keys;
using cameratest::add_text;
using cameratest::BOUND;
using cameratest::build;
using cameratest::copy_of;
using cameratest::field_ids;
using cameratest::header_only;
using cameratest::keys_field;
using cameratest::message_t;
using cameratest::reply_to;
using cameratest::s;
using cameratest::str_field;
using cameratest::text;

}  // namespace gridtest
