// The Lightroom link: the client of the plug-in's two TCP servers, through
// two ZeroMQ STREAM sockets.
//
// Requests arrive on the request connection; replies and events leave on the
// publisher connection, each as one line ended by '\n'. The request stream
// is split into requests at newlines outside any JSON object and where a
// top-level JSON object closes, so requests may share a TCP chunk or span
// several; a request that grows beyond 1 MiB is dropped up to its next
// newline and answered with the fallback. Blanks between requests are
// dropped as they arrive and count toward no request's size.
//
// "connected" is the state of the request connection: set by its routing
// id's opening frame, cleared by that id's closing frame and by a new
// request socket; tlcamera.cache_images follows it. The publisher
// connection's routing id is assigned before connecting and taken again from
// every connect notification.
//
// One request is answered at a time. A reply that cannot be sent (the
// plug-in's publisher server is down) still counts as answered, so the next
// request is served; replies of an earlier open are dropped.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "tl/core/buffer.h"
#include "tl/core/path.h"
#include "tl/core/string.h"

constexpr size_t LRPLUGIN_MAX_ID_BYTES = 256;
constexpr size_t LRPLUGIN_MAX_REQUEST_BYTES = 1 << 20;

struct lrplugin_t {
  bool open;
  bool enabled;
  bool connected;
  tl::string_t server_endpoint;
  tl::string_t publisher_endpoint;
  tl::string_t request_text;
  void* request_socket;
  void* publisher_socket;
  uint32_t last_receive_error;
  uint32_t requests_received;
  uint32_t replies_sent;
  uint32_t events_sent;
  uint8_t publisher_id[LRPLUGIN_MAX_ID_BYTES];
  uint32_t publisher_id_length;
  // The request connection's routing id while it is open.
  uint8_t request_id[LRPLUGIN_MAX_ID_BYTES];
  uint32_t request_id_length;
  // Bytes of the request connection not yet split off, and the scan state
  // over them: nesting depth, inside a string, after a backslash, dropping
  // an oversized request up to its newline.
  tl::buffer_t stream;
  size_t scan_pos;
  uint32_t depth;
  bool in_string;
  bool escaped;
  bool discarding;
  uint32_t generation;
};

void lrplugin_init(lrplugin_t& obj);
void lrplugin_term(lrplugin_t& obj);
bool lrplugin_is_connected(const lrplugin_t& obj);
void lrplugin_close(lrplugin_t& obj);
void lrplugin_check_status(lrplugin_t& obj);
void lrplugin_update(lrplugin_t& obj);
void lrplugin_send_reply(lrplugin_t& obj, const tl::string_t& text);
// A reply of the given generation; dropped when it is not the current one.
void lrplugin_send_task_reply(lrplugin_t& obj, const tl::string_t& text, uint32_t generation);
void lrplugin_send_event(lrplugin_t& obj, const tl::string_t& text);
// Copies the plug-in's files into the user's Lightroom modules folder.
bool lrplugin_install(lrplugin_t& obj);
// The installer's folders: the plug-in in the resource folder, and where it goes.
void lrplugin_source_dir(tl::dirname_t& out);
void lrplugin_target_dir(tl::dirname_t& out);

// Cuts the next whole request off the bytes received so far (blank text
// between requests is skipped). False when none is complete yet; then
// `oversized` tells whether a request beyond the cap was just dropped.
bool lrplugin_next_request(lrplugin_t& obj, tl::string_t& out, bool& oversized);
// Appends received bytes to the request stream.
void lrplugin_receive_bytes(lrplugin_t& obj, const void* bytes, size_t n);
