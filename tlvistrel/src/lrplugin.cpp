/*
 * Runs a request and event link to a Lightroom plug-in over two ZeroMQ STREAM sockets.
 * lrplugin_check_status follows the options and opens, replaces or closes the sockets;
 * lrplugin_update then takes publisher notices, gathers request bytes in obj.stream, cuts requests
 * with lrplugin_next_request and hands them to api_request. Replies return through the sink or a
 * direct call, events through the API listener, and both leave by send_text. The counters
 * requests_received and replies_sent hold back the next request until the last one is answered.
 * lrplugin_term expects lrplugin_close to have run.
 */
#include "lrplugin.h"

#include <sys/stat.h>
#include <zmq.h>

#include <cerrno>
#include <cstring>

#include "api.h"
#include "appcontext.h"
#include "options.h"
#include "settingsfile.h"
#include "tl/core/config.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "zmqservice.h"

namespace {

const char* const CACHE_IMAGES_KEY = "tlcamera.cache_images";
// Assigned to the publisher connection before it connects.
const char k_publisher_id[] = "vistrel4-publisher";
// Replies still on their way when the link closes get this long.
constexpr int LRPLUGIN_CLOSE_LINGER_MS = 250;

// Writes the setting through a short-lived config handle. The value is set only when registering
// the key succeeds; the handle is released either way.
void set_cache_images(bool on) {
  tl::config_t c;
  tl::config_init(c);
  if (tl::config_register(c, tl::string_make(CACHE_IMAGES_KEY), tl::get_empty_str()))
    tl::config_set(c, tl::string_make(on ? "true" : "false"));
  tl::config_term(c);
}

// Acts on a change of state only, so forget_request_connection may be called repeatedly without
// logging or writing the setting again.
void set_connected(lrplugin_t& obj, bool connected) {
  if (obj.connected == connected) return;
  obj.connected = connected;
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "lightroom plugin: %s",
                 connected ? "connected" : "disconnected");
  set_cache_images(connected);
}

// The scan state describes the bytes in the stream, so both are cleared together. A depth left
// over from an old connection would make the next one's first request look nested and unfinished.
void reset_stream(lrplugin_t& obj) {
  tl::buffer_clear(obj.stream);
  obj.scan_pos = 0;
  obj.depth = 0;
  obj.in_string = false;
  obj.escaped = false;
  obj.discarding = false;
}

// A length of zero means that no request connection is known, so the next empty frame that brings
// an id is taken as an opening one.
void forget_request_connection(lrplugin_t& obj) {
  obj.request_id_length = 0;
  reset_stream(obj);
  set_connected(obj, false);
}

// The publisher connection's routing id, assigned before it connects.
bool configure_publisher(void* socket, const tl::string_t&, const zmqsocketdef_t& def) {
  // The length leaves out the terminating zero, so the id is 18 bytes. lrplugin_check_status
  // stores the same 18 bytes in obj.publisher_id; the two must agree or sends would name an
  // unknown connection.
  if (zmq_setsockopt(socket, ZMQ_CONNECT_ROUTING_ID, k_publisher_id, sizeof k_publisher_id - 1) == 0) return true;
  tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to get %s %s socket id: %s", def.service, def.what,
                 zmq_strerror(zmq_errno()));
  return false;
}

// Both connect to the plug-in's TCP servers as plain streams.
const zmqsocketdef_t k_lrplugin_server = {"Lightroom plugin",    "server", ZMQ_STREAM, false, nullptr,
                                          "request server on:  "};
const zmqsocketdef_t k_lrplugin_publisher = {"Lightroom plugin",  "publisher",           ZMQ_STREAM, false,
                                             configure_publisher, "event publisher on: "};

void log_receive_error(lrplugin_t& obj, int error) {
  zmqservice_receive_error(obj.last_receive_error, error, "lightroom plugin read error");
}

// The publisher connection says when it (re)connects; its id is taken from
// each notice. What the plug-in might send on it is not read as requests.
void drain_publisher(lrplugin_t& obj) {
  if (!obj.publisher_socket) return;
  for (;;) {
    uint8_t id[LRPLUGIN_MAX_ID_BYTES];
    // A STREAM socket delivers two parts at a time, the connection's id and then its data. Both
    // are taken here, so that the next round starts at an id again.
    const int n = zmq_recv(obj.publisher_socket, id, sizeof id, ZMQ_DONTWAIT);
    if (n < 0) return;
    zmq_msg_t data;
    zmq_msg_init(&data);
    const int d = zmq_msg_recv(&data, obj.publisher_socket, ZMQ_DONTWAIT);
    zmq_msg_close(&data);
    // An empty data part is a connection notice. zmq_recv reports the full length even when it cut
    // the part to fit, so n can exceed the buffer; such an id is not stored.
    if (d == 0 && n > 0 && size_t(n) <= sizeof id) {
      std::memcpy(obj.publisher_id, id, size_t(n));
      obj.publisher_id_length = uint32_t(n);
    }
  }
}

// Sends one line as two parts: the routing id, by which the STREAM socket finds the connection,
// then the text. Nothing waits: a send that would block fails, and the caller decides whether that
// matters.
bool send_text(lrplugin_t& obj, const tl::string_t& text) {
  if (zmq_send(obj.publisher_socket, obj.publisher_id, obj.publisher_id_length, ZMQ_DONTWAIT | ZMQ_SNDMORE) < 0) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "failed to send Lightroom plugin id message: %s",
                   zmq_strerror(zmq_errno()));
    return false;
  }
  const size_t n = tl::string_length(text);
  zmq_msg_t msg;
  // One byte more than the text, for the newline that ends the line. Empty text is sent as a lone
  // newline.
  if (zmq_msg_init_size(&msg, n + 1) != 0) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "failed to send Lightroom plugin data message: %s",
                   zmq_strerror(zmq_errno()));
    return false;
  }
  char* p = static_cast<char*>(zmq_msg_data(&msg));
  if (n) std::memcpy(p, tl::string_cstr(text), n);
  p[n] = '\n';
  // A successful send hands the message over to ZeroMQ; only after a failure is it still ours to
  // close.
  if (zmq_msg_send(&msg, obj.publisher_socket, ZMQ_DONTWAIT) < 0) {
    zmq_msg_close(&msg);
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "failed to send Lightroom plugin data message: %s",
                   zmq_strerror(zmq_errno()));
    return false;
  }
  return true;
}

bool is_blank(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The bytes [0, end) as a request, without the blanks around it; the stream
// keeps what follows `consumed`.
bool cut(lrplugin_t& obj, size_t end, size_t consumed, tl::string_t& out) {
  const uint8_t* p = tl::buffer_ptr(obj.stream);
  // For "ping\r\n" the caller passes end 5 and consumed 6: the carriage return is trimmed here,
  // "ping" is given out and the newline goes with the trim below.
  size_t begin = 0;
  while (begin < end && is_blank(p[begin])) ++begin;
  while (end > begin && is_blank(p[end - 1])) --end;
  const bool got = end > begin;
  // The text must be copied before the trim, since p points into the stream's own bytes.
  if (got) tl::string_set(out, reinterpret_cast<const char*>(p + begin), end - begin);
  tl::buffer_trimleft(obj.stream, consumed);
  // What follows the cut now starts at offset 0 and outside any request, so the scan starts afresh
  // there.
  obj.scan_pos = 0;
  obj.depth = 0;
  obj.in_string = false;
  obj.escaped = false;
  return got;
}

void lrplugin_reply_to(void* user, const tl::string_t& text, uint32_t generation) {
  lrplugin_send_task_reply(*static_cast<lrplugin_t*>(user), text, generation);
}

// Wants any kind of event, but only while the request connection is up.
bool lrplugin_wants_event(void* user, uint16_t) { return lrplugin_is_connected(*static_cast<const lrplugin_t*>(user)); }

void lrplugin_publish(void* user, const tl::string_t& text) {
  lrplugin_send_event(*static_cast<lrplugin_t*>(user), text);
}

}  // namespace

void lrplugin_init(lrplugin_t& obj) {
  obj.open = false;
  obj.enabled = false;
  obj.connected = false;
  tl::string_init(obj.server_endpoint);
  tl::string_init(obj.publisher_endpoint);
  tl::string_init(obj.request_text);
  obj.request_socket = nullptr;
  obj.publisher_socket = nullptr;
  obj.last_receive_error = 0;
  obj.requests_received = 0;
  obj.replies_sent = 0;
  obj.events_sent = 0;
  // Zero lengths mark the two id arrays as empty; their bytes stay unset until an id is copied in.
  obj.publisher_id_length = 0;
  obj.request_id_length = 0;
  tl::buffer_init(obj.stream);
  reset_stream(obj);
  obj.generation = 0;
}

// Frees only the strings and the stream. The sockets have to be closed by lrplugin_close first, as
// the assertions demand.
void lrplugin_term(lrplugin_t& obj) {
  TL_ASSERT(!obj.open);
  TL_ASSERT(obj.request_socket == nullptr && obj.publisher_socket == nullptr);
  tl::buffer_term(obj.stream);
  tl::string_term(obj.request_text);
  tl::string_term(obj.publisher_endpoint);
  tl::string_term(obj.server_endpoint);
}

bool lrplugin_is_connected(const lrplugin_t& obj) { return obj.connected; }

// May be called on a link that is not open: then it only logs nothing and clears what is already
// clear. Pending requests are dropped at once, while the publisher socket gets its linger time.
void lrplugin_close(lrplugin_t& obj) {
  zmqservice_close_socket(obj.request_socket, 0);
  zmqservice_close_socket(obj.publisher_socket, LRPLUGIN_CLOSE_LINGER_MS);
  if (obj.open) tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "closed Lightroom plugin");
  forget_request_connection(obj);
  obj.open = false;
  // Forgetting the endpoints keeps those of the closed sockets from passing for current ones at
  // the next open.
  tl::string_clear(obj.server_endpoint);
  tl::string_clear(obj.publisher_endpoint);
}

void lrplugin_check_status(lrplugin_t& obj) {
  appcontext_scope ctx;
  const options_t& options = *appcontext_options(ctx);
  const zmqswitch_t turned =
      zmqservice_follow_switch(obj.enabled, obj.open, options.enableLightroomPlugin, "Lightroom plugin");
  if (turned == ZMQSWITCH_Off) lrplugin_close(obj);
  if (turned == ZMQSWITCH_Opened) {
    forget_request_connection(obj);
    // The counters start over together. A request left unanswered at the last close would
    // otherwise keep replies_sent below requests_received, and lrplugin_update would serve nothing
    // more.
    obj.requests_received = 0;
    obj.replies_sent = 0;
    obj.events_sent = 0;
    // Replies carry the generation of their request. One asked in generation 1 and answered after
    // a reopen to 2 is dropped by lrplugin_send_task_reply.
    ++obj.generation;
    // The listener holds a pointer to obj, so obj has to stay at its address while events can be
    // published.
    api_listen(*appcontext_api(ctx), APILISTENER_Lightroom,
               apilistener_t{lrplugin_wants_event, lrplugin_publish, &obj});
  }
  if (!obj.open) return;
  if (zmqservice_endpoint_changed(obj.publisher_endpoint, options.lightroomPublisherEndpoint)) {
    zmqservice_close_socket(obj.publisher_socket, 0);
    // A notice may have replaced the id in drain_publisher, so the assigned one is put back to
    // match what configure_publisher sets on the new socket.
    std::memcpy(obj.publisher_id, k_publisher_id, sizeof k_publisher_id - 1);
    obj.publisher_id_length = sizeof k_publisher_id - 1;
    obj.publisher_socket = zmqservice_make_socket(k_lrplugin_publisher, obj.publisher_endpoint);
  }
  if (zmqservice_endpoint_changed(obj.server_endpoint, options.lightroomServerEndpoint)) {
    zmqservice_close_socket(obj.request_socket, 0);
    // The old connection's state and bytes are gone with its socket.
    forget_request_connection(obj);
    obj.request_socket = zmqservice_make_socket(k_lrplugin_server, obj.server_endpoint);
    if (obj.request_socket) obj.last_receive_error = 0;
  }
}

void lrplugin_receive_bytes(lrplugin_t& obj, const void* bytes, size_t n) { tl::buffer_append(obj.stream, bytes, n); }

// Scans on from scan_pos, so bytes seen in an earlier call are not scanned again. With {"a":"}"}[1
// in the stream, the brace inside the string is skipped, the one at offset 8 brings the depth to 0
// and 9 bytes are cut. The next call finds [1 at depth 1 and returns false until more bytes
// arrive.
bool lrplugin_next_request(lrplugin_t& obj, tl::string_t& out, bool& oversized) {
  oversized = false;
  tl::string_clear(out);
  for (;;) {
    // Read anew in each round, since trims and cuts below change the buffer.
    const uint8_t* p = tl::buffer_ptr(obj.stream);
    const size_t n = size_t(tl::buffer_num_bytes(obj.stream));
    // Still inside a dropped request: everything up to and including the next newline goes.
    // Without a newline the flag stays set, so the following bytes are dropped as well.
    if (obj.discarding) {
      const void* nl = n ? std::memchr(p, '\n', n) : nullptr;
      if (!nl) {
        tl::buffer_clear(obj.stream);
        return false;
      }
      tl::buffer_trimleft(obj.stream, size_t(static_cast<const uint8_t*>(nl) - p) + 1);
      obj.discarding = false;
      continue;
    }
    // Blanks outside any request are dropped as they come, so they never
    // count toward the cap (nor start a discard that would eat the next
    // request). Outside a request, everything before scan_pos is blank.
    if (obj.depth == 0 && !obj.in_string) {
      size_t blanks = 0;
      while (blanks < n && is_blank(p[blanks])) ++blanks;
      if (blanks) {
        tl::buffer_trimleft(obj.stream, blanks);
        obj.scan_pos = obj.scan_pos > blanks ? obj.scan_pos - blanks : 0;
        continue;
      }
    }
    bool cut_any = false;
    for (; obj.scan_pos < n; ++obj.scan_pos) {
      const uint8_t c = p[obj.scan_pos];
      if (obj.in_string) {
        // A byte after a backslash is skipped unread, so an escaped quote does not end the string.
        if (obj.escaped)
          obj.escaped = false;
        else if (c == '\\')
          obj.escaped = true;
        else if (c == '"')
          obj.in_string = false;
        continue;
      }
      if (c == '"') {
        obj.in_string = true;
      } else if (c == '{' || c == '[') {
        // One counter serves both kinds of bracket, since only the return to zero ends a request.
        // A closing bracket at depth 0 is ignored, which keeps the unsigned counter from wrapping.
        ++obj.depth;
      } else if ((c == '}' || c == ']') && obj.depth > 0) {
        if (--obj.depth == 0) {
          const size_t end = obj.scan_pos + 1;
          if (cut(obj, end, end, out)) return true;
          cut_any = true;
          break;
        }
      } else if (c == '\n' && obj.depth == 0) {
        const size_t end = obj.scan_pos;
        if (cut(obj, end, end + 1, out)) return true;
        cut_any = true;
        break;
      }
    }
    // Only blanks were cut off; the rest of the stream may still hold a request.
    if (cut_any) continue;
    // What is left is no JSON object or array that more bytes could finish:
    // the chunk was the request, as it stands.
    if (obj.depth == 0 && !obj.in_string) {
      size_t first = 0;
      while (first < n && is_blank(p[first])) ++first;
      // Plain text such as "ping" is therefore returned at once, without waiting for a newline.
      if (first < n && p[first] != '{' && p[first] != '[') return cut(obj, n, n, out);
    }
    // Tested only after the scan found nothing to cut, so many small requests waiting together do
    // not trip it. A single unfinished one of 1048576 bytes still waits; one byte more drops it.
    if (n > LRPLUGIN_MAX_REQUEST_BYTES) {
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                     "dropping Lightroom plugin request of more than %zu bytes", LRPLUGIN_MAX_REQUEST_BYTES);
      reset_stream(obj);
      // Has to follow reset_stream, which clears this flag.
      obj.discarding = true;
      oversized = true;
    }
    return false;
  }
}

void lrplugin_update(lrplugin_t& obj) {
  if (!obj.open) return;
  drain_publisher(obj);
  if (!obj.request_socket) return;
  for (;;) {
    tl::string_clear(obj.request_text);
    // The last request is still being worked on. Further bytes wait in the stream or in ZeroMQ
    // until its reply is counted.
    if (obj.replies_sent < obj.requests_received) return;
    bool oversized = false;
    if (lrplugin_next_request(obj, obj.request_text, oversized)) {
      obj.last_receive_error = 0;
      // Counted before the call, so that a reply given during it finds its request already
      // counted.
      ++obj.requests_received;
      appcontext_scope ctx;
      const apireplysink_t sink = {lrplugin_reply_to, obj.generation, &obj};
      if (!api_request(*appcontext_api(ctx), obj.request_text, sink, APICLIENT_Lightroom))
        lrplugin_send_reply(obj, tl::get_empty_str());
      continue;
    }
    // A dropped request counts as received and answered, which keeps the two counters level.
    if (oversized) {
      ++obj.requests_received;
      lrplugin_send_reply(obj, tl::get_empty_str());
      continue;
    }
    uint8_t id[LRPLUGIN_MAX_ID_BYTES];
    const int n = zmq_recv(obj.request_socket, id, sizeof id, ZMQ_DONTWAIT);
    if (n < 0) {
      log_receive_error(obj, zmq_errno());
      return;
    }
    zmq_msg_t data;
    zmq_msg_init(&data);
    const int d = zmq_msg_recv(&data, obj.request_socket, ZMQ_DONTWAIT);
    if (d < 0) {
      zmq_msg_close(&data);
      log_receive_error(obj, zmq_errno());
      return;
    }
    // zmq_recv returns the id's full length even if it was cut; only the stored bytes may be
    // compared and copied.
    const size_t id_length = size_t(n) < sizeof id ? size_t(n) : sizeof id;
    if (d == 0) {
      zmq_msg_close(&data);
      // STREAM sends the same empty frame for opening and closing. The id tells them apart: the
      // one now open is closing, any other is a new connection.
      const bool same = obj.request_id_length == id_length && std::memcmp(obj.request_id, id, id_length) == 0;
      if (same) {
        forget_request_connection(obj);
      } else {
        // The new connection may open before the old one is seen to close, so the old one's
        // unfinished bytes must not run into its first request.
        reset_stream(obj);
        std::memcpy(obj.request_id, id, id_length);
        obj.request_id_length = uint32_t(id_length);
        set_connected(obj, true);
      }
      return;
    }
    obj.last_receive_error = 0;
    // Appended before the message is closed, because the bytes belong to the message.
    lrplugin_receive_bytes(obj, zmq_msg_data(&data), size_t(d));
    zmq_msg_close(&data);
  }
}

// To be called once per counted request: a second reply would lift replies_sent above its request
// and let later ones overlap. Empty text stands for "no answer" and becomes the fallback.
void lrplugin_send_reply(lrplugin_t& obj, const tl::string_t& text) {
  const tl::string_t& reply = tl::string_is_empty(text) ? api_fallback_reply() : text;
  // Counted even when it could not go: the plug-in's publisher server being
  // down must not stop the link from serving the next request.
  if (!obj.publisher_socket || !send_text(obj, reply))
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "Lightroom plugin reply not delivered");
  ++obj.replies_sent;
}

void lrplugin_send_task_reply(lrplugin_t& obj, const tl::string_t& text, uint32_t generation) {
  // Closing does not change the generation, so a reply that arrives after a close is caught by the
  // open flag instead.
  if (generation != obj.generation || !obj.open) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                   "dropping Lightroom plugin reply to a request from before the link was reopened");
    return;
  }
  lrplugin_send_reply(obj, text);
}

// An event that cannot be sent is lost; events_sent counts those handed to ZeroMQ.
void lrplugin_send_event(lrplugin_t& obj, const tl::string_t& text) {
  if (!obj.publisher_socket) return;
  if (send_text(obj, text)) ++obj.events_sent;
}

void lrplugin_source_dir(tl::dirname_t& out) {
  tl::dirname_set(out, tl::STANDARDPATH_AppResource);
  tl::dirname_append(out, "lightroom/Vistrel4.lrplugin");
}

void lrplugin_target_dir(tl::dirname_t& out) {
  tl::dirname_set(out, tl::STANDARDPATH_Home);
  tl::dirname_append(out, "Library/Application Support/Adobe/Lightroom/Modules/Vistrel4.lrplugin");
}

// Copies the plain files of the source folder, without subfolders, then writes the app's location
// next to them. A failure does not stop the rest: the remaining files are still tried and the
// result is false.
bool lrplugin_install(lrplugin_t&) {
  tl::dirname_scope source, target;
  lrplugin_source_dir(source);
  lrplugin_target_dir(target);
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "installing Lightroom plugin to: %s", tl::dirname_cstr(target));
  bool ok = true;
  if (!tl::filesys_exists(target.get()) && !tl::filesys_mkdir(target.get())) ok = false;
  const bool listed = tl::filesys_list(tl::dirname_cstr(source), [&](const char* name, tl::direntrykind_t) {
    tl::filename_scope from, to;
    tl::filename_set(from, source.get(), name);
    struct stat st;
    // stat follows symbolic links, so a link to a regular file is copied, while folders and
    // unreadable entries are passed over without failing the install.
    if (::stat(tl::filename_cstr(from), &st) != 0 || !S_ISREG(st.st_mode)) return true;
    tl::filename_set(to, target.get(), name);
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "copying plugin file:  %s", tl::filename_cstr(to));
    if (!tl::filesys_copy(to.get(), from.get())) ok = false;
    return true;
  });
  if (!listed) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_App, "failed to list Lightroom plugin files in %s: %s",
                   tl::dirname_cstr(source), std::strerror(errno));
    ok = false;
  }
  tl::filename_scope location;
  // Written after the copies, so that a copied file of the same name cannot replace it.
  tl::filename_set(location, target.get(), "VL4Location.txt");
  tl::dirname_scope bundle;
  tl::dirname_set(bundle, tl::STANDARDPATH_AppBundle);
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "adding plugin config: %s", tl::filename_cstr(location));
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "plugin process link:  %s", tl::dirname_cstr(bundle));
  if (!settingsfile_save_plain(location.get(), tl::dirname_str(bundle))) ok = false;
  return ok;
}
