/*
 * Carries requests from a ZeroMQ ROUTER socket to the hub and replies back, and sends the hub's
 * events out on a PUB socket. externalapi_check_status opens, closes or moves the sockets to match
 * the options; externalapi_update then drains the ROUTER socket into the pending list and starts
 * whatever may start. A reply, whether given inside api_request or later through
 * externalapi_send_task_reply, finds its request by token, leaves under the stored envelope and
 * takes the request off the list. That list and the scratch text request_text are shared by these
 * steps, so calls into the hub must expect both to change. externalapi_close has to come before
 * externalapi_term.
 */
#include "externalapi.h"

#include <zmq.h>

#include <cstring>
#include <string>
#include <vector>

#include "api.h"
#include "appcontext.h"
#include "options.h"
#include "tl/camera/gridfield.h"
#include "tl/core/log.h"
#include "zmqservice.h"

namespace {

int default_send(void* socket, const void* bytes, size_t n, int flags) {
  zmq_msg_t msg;
  if (zmq_msg_init_size(&msg, n) != 0) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "failed to create External API message: %s",
                   zmq_strerror(zmq_errno()));
    return -1;
  }
  if (zmq_msg_size(&msg) < n) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "failed to allocate External API message: %s",
                   zmq_strerror(zmq_errno()));
    zmq_msg_close(&msg);
    return -1;
  }
  if (n) std::memcpy(zmq_msg_data(&msg), bytes, n);
  const int rc = zmq_msg_send(&msg, socket, flags);
  // A message that was sent belongs to ZeroMQ from then on, so only a failed one is closed here.
  if (rc < 0) zmq_msg_close(&msg);
  return rc;
}

// Sends without waiting, so a full queue counts as a failure instead of holding up the main
// thread.
bool send_text(externalapi_t& obj, void* socket, const tl::string_t& text) {
  const externalapi_sendfn_t send = obj.send_fn ? obj.send_fn : default_send;
  if (send(socket, tl::string_cstr(text), tl::string_length(text), ZMQ_DONTWAIT) >= 0) return true;
  tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "failed to send External API message: %s",
                 zmq_strerror(zmq_errno()));
  return false;
}

// Requests beyond the cap are dropped inside ZeroMQ. Either socket warns
// when its endpoint lets other computers in.
bool configure(void* socket, const tl::string_t& endpoint, const zmqsocketdef_t& def) {
  // Only the ROUTER socket takes requests, so only it gets the size cap. A failure to set it is
  // logged and the socket is used all the same, since the result is true on every path.
  if (def.type == ZMQ_ROUTER) {
    const int64_t max_bytes = EXTERNALAPI_MAX_REQUEST_BYTES;
    if (zmq_setsockopt(socket, ZMQ_MAXMSGSIZE, &max_bytes, sizeof max_bytes) != 0)
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "failed to set message size socket option: %d %s",
                     zmq_errno(), zmq_strerror(zmq_errno()));
  }
  if (!externalapi_endpoint_is_loopback(endpoint))
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                   "External API %s endpoint is not a loopback address: every computer that reaches %s can drive "
                   "the whole GRID",
                   def.what, TL_LOG_TEXT(endpoint));
  return true;
}

const zmqsocketdef_t k_server = {"External API", "server", ZMQ_ROUTER, true, configure, "req/rep server on:  "};
const zmqsocketdef_t k_publisher = {"External API", "publisher", ZMQ_PUB, true, configure, "event publisher on: "};

// Each request owns its two buffers, so they are freed before the list is emptied.
void forget_pending(externalapi_t& obj) {
  for (externalapirequest_t& r : obj.pending) {
    tl::buffer_term(r.envelope);
    tl::buffer_term(r.body);
  }
  tl::array_clear(obj.pending);
}

void close_sockets(externalapi_t& obj) {
  // The server socket gets time to pass on its last replies; events still queued on the publisher
  // are dropped at once.
  zmqservice_close_socket(obj.server_socket, EXTERNALAPI_CLOSE_LINGER_MS);
  zmqservice_close_socket(obj.pub_socket, 0);
  forget_pending(obj);
}

// A new server: what the hub still answers for the old one names no request
// of it and is dropped.
void new_server(externalapi_t& obj) {
  ++obj.generation;
  forget_pending(obj);
  // Forgotten requests count as answered, so the two counters start level: with 7 received and 5
  // sent, both stand at 7 afterwards.
  obj.replies_sent = obj.requests_received;
}

void open_server(externalapi_t& obj) {
  // The old socket goes first because answer() makes the new one at the same endpoint.
  zmqservice_close_socket(obj.server_socket, EXTERNALAPI_CLOSE_LINGER_MS);
  new_server(obj);
  obj.server_socket = zmqservice_make_socket(k_server, obj.server_endpoint);
  if (obj.server_socket) obj.last_receive_error = 0;
}

void reply_to(void* user, const tl::string_t& text, uint32_t token) {
  externalapi_send_task_reply(*static_cast<externalapi_t*>(user), text, token);
}

// ---- Envelopes: the frames a REP socket would keep for the reply ----

// The envelope's frames, in order.
template <typename F>
void each_frame(const tl::buffer_t& envelope, F f) {
  // Walks records of a 4-byte length and that many bytes; f's last argument is true for the final
  // frame. An envelope of "abc" and an empty frame is 4 + 3 + 4 + 0 = 11 bytes and gives f(abc, 3,
  // false), then f(_, 0, true). The second length starts at offset 7, which is why lengths are
  // copied out and not read in place.
  const uint8_t* p = tl::buffer_ptr(envelope);
  const uint8_t* end = p + tl::buffer_num_bytes(envelope);
  while (end - p >= 4) {
    uint32_t n = 0;
    std::memcpy(&n, p, 4);
    p += 4;
    // A length that runs past the end stops the walk before f can read beyond the buffer.
    if (uint64_t(end - p) < n) return;
    f(p, size_t(n), p + n == end);
    p += n;
  }
}

// The client a request came from: its envelope's first frame.
bool same_client(const tl::buffer_t& a, const tl::buffer_t& b) {
  const uint8_t *pa = nullptr, *pb = nullptr;
  size_t na = 0, nb = 0;
  bool first = true;
  each_frame(a, [&](const uint8_t* p, size_t n, bool) {
    if (first) pa = p, na = n;
    first = false;
  });
  first = true;
  each_frame(b, [&](const uint8_t* p, size_t n, bool) {
    if (first) pb = p, nb = n;
    first = false;
  });
  // An envelope without frames leaves its pointer null and matches no client, not even another
  // empty one.
  return pa && pb && na == nb && std::memcmp(pa, pb, na) == 0;
}

// Returns the place in the list, or -1 for a token that was answered already or forgotten with its
// server. Places shift as requests leave, so callers keep the token and look it up again.
int64_t find_request(const externalapi_t& obj, uint32_t token) {
  for (uint64_t i = 0; i < tl::array_size(obj.pending); ++i)
    if (tl::array_get(obj.pending, i).token == token) return int64_t(i);
  return -1;
}

// Sends the envelope's frames, then the body; the fallback in its place when
// the body does not go. False when neither did: the reply is left half made.
bool send_under(externalapi_t& obj, const tl::buffer_t& envelope, const tl::string_t& text) {
  bool framed = true;
  each_frame(envelope, [&](const uint8_t* p, size_t n, bool) {
    // Each envelope frame promises another part, and the body that follows ends the message. After
    // one failure the remaining frames are skipped.
    if (framed && zmq_send(obj.server_socket, p, n, ZMQ_SNDMORE | ZMQ_DONTWAIT) < 0) framed = false;
  });
  // A client that went cannot be answered; nothing is half made then.
  if (!framed) return true;
  if (send_text(obj, obj.server_socket, text)) return true;
  // Compared by address: when the text is the fallback itself, sending it a second time is not
  // tried.
  if (&text != &api_fallback_reply() && send_text(obj, obj.server_socket, api_fallback_reply())) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "sent the fallback External API reply in its place");
    return true;
  }
  return false;
}

// Answers the request; the client's next one goes to the hub at the next
// step (never from inside the hub, which may be answering right now).
void answer(externalapi_t& obj, uint32_t token, const tl::string_t& text) {
  const int64_t at = find_request(obj, token);
  if (at < 0) return;
  // The record is copied and taken off the list before anything is sent, so its buffers belong to
  // this function alone. Left on the list, they would be freed a second time by forget_pending
  // when open_server runs below.
  externalapirequest_t done = tl::array_get(obj.pending, uint64_t(at));
  tl::array_remove(obj.pending, uint64_t(at));
  const tl::string_t& reply = tl::string_is_empty(text) ? api_fallback_reply() : text;
  const bool sent = obj.server_socket && send_under(obj, done.envelope, reply);
  if (sent) ++obj.replies_sent;
  tl::buffer_term(done.envelope);
  tl::buffer_term(done.body);
  // Without a socket there is nothing to remake. Remaking one forgets all other pending requests
  // too, and replies that come for them later are dropped by their token.
  if (!sent && obj.server_socket) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "re-making External API req/rep server on:  %s",
                   TL_LOG_TEXT(obj.server_endpoint));
    ++obj.sockets_remade;
    open_server(obj);
  }
}

void start_request(externalapi_t& obj, uint32_t token) {
  const int64_t at = find_request(obj, token);
  if (at < 0) return;
  externalapirequest_t& r = tl::array_get(obj.pending, uint64_t(at));
  // Set before the hub is called, because the reply may come from inside that call and remove the
  // record. For the same reason the body is copied to request_text, and r is not used once
  // answer() or api_request has been called.
  r.started = true;
  tl::string_set(obj.request_text, reinterpret_cast<const char*>(tl::buffer_ptr(r.body)),
                 size_t(tl::buffer_num_bytes(r.body)));
  tl::buffer_clear(r.body);
  // The body of a refused request is the reply that take_request prepared, so it never reaches the
  // hub.
  if (r.refused) return answer(obj, token, obj.request_text);
  // An empty or multi-part body: the fallback, in the client's turn.
  if (tl::string_is_empty(obj.request_text)) return answer(obj, token, tl::get_empty_str());
  appcontext_scope ctx;
  const apireplysink_t sink = {reply_to, token, &obj};
  // The hub may answer at once, from inside.
  if (!api_request(*appcontext_api(ctx), obj.request_text, sink, APICLIENT_ExternalApi))
    answer(obj, token, tl::get_empty_str());
}

// Takes one message off the socket; false when none was there.
bool take_request(externalapi_t& obj) {
  std::vector<std::string> frames;
  for (;;) {
    zmq_msg_t part;
    zmq_msg_init(&part);
    const int n = zmq_msg_recv(&part, obj.server_socket, ZMQ_DONTWAIT);
    if (n < 0) {
      // Read before the close below, which may set an error of its own.
      const int error = zmq_errno();
      zmq_msg_close(&part);
      if (frames.empty()) {
        zmqservice_receive_error(obj.last_receive_error, error, "network read error");
        return false;
      }
      break;
    }
    frames.emplace_back(static_cast<const char*>(zmq_msg_data(&part)), size_t(n));
    const bool more = zmq_msg_more(&part) != 0;
    zmq_msg_close(&part);
    if (!more) break;
  }
  obj.last_receive_error = 0;
  // The envelope ends at the first empty frame, as REP takes it; what has
  // none cannot be answered, and a REP socket drops it too.
  size_t delimiter = 1;
  while (delimiter < frames.size() && !frames[delimiter].empty()) ++delimiter;
  // Frame 0 is the client's identity, which ROUTER puts in front, so the search starts at 1.
  // Frames {id, empty, body} give delimiter 1 and one body part; {id, body} run to delimiter 2 of
  // 2 frames and are dropped. The result is still true, so the caller goes on to the next message.
  if (delimiter >= frames.size()) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "dropped an External API request without an envelope");
    return true;
  }
  ++obj.requests_received;
  externalapirequest_t r;
  r.token = obj.next_token++;
  // Zero is never handed out: when the counter wraps, the request takes 1 instead.
  if (r.token == 0) r.token = obj.next_token++;
  r.started = false;
  tl::buffer_init(r.envelope);
  tl::buffer_init(r.body);
  // The empty delimiter is stored as well (i <= delimiter), since a REQ client expects it in front
  // of the reply.
  for (size_t i = 0; i <= delimiter; ++i) {
    const uint32_t n = uint32_t(frames[i].size());
    tl::buffer_append(r.envelope, &n, 4);
    tl::buffer_append(r.envelope, frames[i].data(), n);
  }
  // Can be 0, when the message ends at its delimiter. Anything but exactly one part leaves the
  // body empty, and start_request answers that with the fallback.
  const size_t parts = frames.size() - delimiter - 1;
  r.alone = true;
  r.refused = false;
  uint64_t held = 0, held_here = 0;
  bool waits = false;
  for (const externalapirequest_t& other : obj.pending) {
    const bool mine = same_client(other.envelope, r.envelope);
    // Stands before the skip below: a request must wait behind any earlier one of its client,
    // including those that count against no cap.
    waits = waits || mine;
    if (other.alone || other.refused) continue;
    ++held;
    if (mine) ++held_here;
  }
  if (parts == 1) {
    const std::string& text = frames[delimiter + 1];
    tl::string_set(obj.request_text, text.data(), text.size());
    r.alone = api_answers_alone(obj.request_text);
    // Counts the requests held before this one: a client with 64 waiting has its 65th refused, and
    // with 256 waiting in all the next is refused whoever sends it.
    r.refused = !r.alone && (held >= EXTERNALAPI_MAX_PENDING || held_here >= EXTERNALAPI_MAX_PENDING_PER_CLIENT);
    if (r.refused) {
      tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                     held >= EXTERNALAPI_MAX_PENDING
                         ? "External API request refused: %llu requests wait already (the most there may be)"
                         : "External API request refused: %llu requests of its client wait already (a client's share)",
                     static_cast<unsigned long long>(held >= EXTERNALAPI_MAX_PENDING ? held : held_here));
      appcontext_scope ctx;
      tl::string_scope reply;
      // Made now, while the text is at hand, and stored in place of it, so a refused request holds
      // only its reply until its turn.
      api_refusal_reply(*appcontext_api(ctx), obj.request_text, APICLIENT_ExternalApi, reply);
      tl::buffer_set(r.body, tl::string_cstr(reply), size_t(tl::string_length(reply)));
    } else {
      tl::buffer_set(r.body, text.data(), text.size());
    }
    tl::string_clear(obj.request_text);
  }
  // Once appended, the buffers belong to the list, and the local record must not free them.
  if (!tl::array_append(obj.pending, r)) {
    tl::buffer_term(r.envelope);
    tl::buffer_term(r.body);
    return true;
  }
  // The part count is tested first, so the frame after the delimiter is read only when there is
  // one.
  if (parts != 1 || frames[delimiter + 1].empty())
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                   parts > 1 ? "received multi-part External API request" : "received empty External API request");
  if (!waits) start_request(obj, r.token);
  return true;
}

// Requests whose client's earlier one has been answered since.
void start_waiting(externalapi_t& obj) {
  for (uint64_t i = 0; i < tl::array_size(obj.pending); ++i) {
    const externalapirequest_t& r = tl::array_get(obj.pending, i);
    if (r.started) continue;
    bool busy = false;
    // Relies on the list standing in order of arrival: any record of the same client further up,
    // started or not, blocks this one. With A1 started, then A2 and B1, A2 stays and B1 starts.
    for (uint64_t j = 0; j < i && !busy; ++j) busy = same_client(tl::array_get(obj.pending, j).envelope, r.envelope);
    if (busy) continue;
    start_request(obj, r.token);
    // The loop's increment wraps this to 0. The scan still ends, because each restart follows a
    // request that was marked started or has left the list.
    i = uint64_t(-1);  // the list may have changed: from the start again
  }
}

// Live view events only for a client that said it consumes them.
bool wants_event(void* user, uint16_t msg_id) {
  if (!externalapi_is_open(*static_cast<const externalapi_t*>(user))) return false;
  if (msg_id != tl::GRIDMSG_LiveviewUpdated) return true;
  appcontext_scope ctx;
  // Read for every event, so a change of the option takes effect without reopening.
  return appcontext_options(ctx)->apiLiveviewConsumer;
}

void publish(void* user, const tl::string_t& text) { externalapi_send_event(*static_cast<externalapi_t*>(user), text); }

}  // namespace

void externalapi_init(externalapi_t& obj) {
  obj.open = false;
  obj.enabled = false;
  tl::string_init(obj.server_endpoint);
  tl::string_init(obj.publisher_endpoint);
  tl::string_init(obj.request_text);
  obj.server_socket = nullptr;
  obj.pub_socket = nullptr;
  tl::array_init(obj.pending);
  obj.next_token = 1;
  obj.last_receive_error = 0;
  obj.requests_received = 0;
  obj.replies_sent = 0;
  obj.events_published = 0;
  obj.generation = 0;
  obj.sockets_remade = 0;
  // Null selects default_send.
  obj.send_fn = nullptr;
}

void externalapi_term(externalapi_t& obj) {
  TL_ASSERT(!obj.open);
  TL_ASSERT(obj.server_socket == nullptr && obj.pub_socket == nullptr);
  forget_pending(obj);
  tl::array_term(obj.pending);
  tl::string_term(obj.request_text);
  tl::string_term(obj.publisher_endpoint);
  tl::string_term(obj.server_endpoint);
}

bool externalapi_is_open(const externalapi_t& obj) { return obj.open; }

// Open alone is not enough: a socket that could not be made stays null while the API counts as
// open.
bool externalapi_is_serving(const externalapi_t& obj) {
  return obj.open && obj.server_socket != nullptr && obj.pub_socket != nullptr;
}

void externalapi_close(externalapi_t& obj) {
  close_sockets(obj);
  if (obj.open) tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "closed External API");
  obj.open = false;
  // With the endpoints cleared, the next open compares the options with empty text and not with
  // the endpoints of the closed sockets.
  tl::string_clear(obj.server_endpoint);
  tl::string_clear(obj.publisher_endpoint);
}

void externalapi_check_status(externalapi_t& obj) {
  appcontext_scope ctx;
  const options_t& options = *appcontext_options(ctx);
  const zmqswitch_t turned = zmqservice_follow_switch(obj.enabled, obj.open, options.enableAPI, "External API");
  if (turned == ZMQSWITCH_Off) externalapi_close(obj);
  if (turned == ZMQSWITCH_Opened) {
    obj.requests_received = 0;
    obj.replies_sent = 0;
    obj.events_published = 0;
    ++obj.generation;
    // The listener carries a pointer to obj, so obj must stay where it is for as long as the hub
    // may call it.
    api_listen(*appcontext_api(ctx), APILISTENER_ExternalApi, apilistener_t{wants_event, publish, &obj});
  }
  if (!obj.open) return;
  if (zmqservice_endpoint_changed(obj.publisher_endpoint, options.apiPublisherEndpoint)) {
    zmqservice_close_socket(obj.pub_socket, 0);
    obj.pub_socket = zmqservice_make_socket(k_publisher, obj.publisher_endpoint);
  }
  // A moved server forgets its pending requests; a moved publisher, above, leaves them alone.
  if (zmqservice_endpoint_changed(obj.server_endpoint, options.apiServerEndpoint)) open_server(obj);
}

void externalapi_update(externalapi_t& obj) {
  if (!obj.open || !obj.server_socket) return;
  // Replies given since the last step may have freed a client's next request, and these go before
  // new ones are read.
  start_waiting(obj);
  // Tested again on each round, because an answer may have remade the server socket and left it
  // null. At 1024 held requests reading stops until some are answered.
  while (obj.open && obj.server_socket && tl::array_size(obj.pending) < EXTERNALAPI_MAX_HELD) {
    if (!take_request(obj)) return;
    // Answered at once (a setting, a refused text): the client's next may go.
    start_waiting(obj);
  }
}

void externalapi_send_task_reply(externalapi_t& obj, const tl::string_t& text, uint32_t token) {
  // answer() would ignore an unknown token silently; the check here is for the log.
  if (find_request(obj, token) < 0) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App,
                   "dropping External API reply to a request of an earlier server");
    return;
  }
  answer(obj, token, text);
}

void externalapi_send_event(externalapi_t& obj, const tl::string_t& text) {
  if (!obj.pub_socket) return;
  // A failed event is logged but neither retried nor counted.
  if (send_text(obj, obj.pub_socket, text)) ++obj.events_published;
}

bool externalapi_endpoint_is_loopback(const tl::string_t& endpoint) {
  const char* s = tl::string_cstr(endpoint);
  if (std::strncmp(s, "ipc://", 6) == 0 || std::strncmp(s, "inproc://", 9) == 0) return true;
  if (std::strncmp(s, "tcp://", 6) != 0) return false;
  const char* host = s + 6;
  // A source address before ';' is not where clients come from.
  if (const char* semi = std::strchr(host, ';')) host = semi + 1;
  // The last colon parts host from port, since an IPv6 host holds colons itself: [::1]:5555 gives
  // [::1], and without its brackets ::1, which is loopback. A wildcard host such as * matches none
  // of the names and counts as reachable from outside.
  const char* colon = std::strrchr(host, ':');
  if (!colon) return false;
  std::string name(host, size_t(colon - host));
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  return name == "localhost" || name == "::1" || name == "lo" || name.rfind("127.", 0) == 0;
}
