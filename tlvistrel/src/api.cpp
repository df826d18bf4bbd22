// [SECTION] SetConfig
// [SECTION] Requests that act on the whole GRID
// [SECTION] Replies
// [SECTION] Refused requests
// [SECTION] Local requests
// [SECTION] Messages
// [SECTION] Interface
#include "api.h"

#include <QCoreApplication>
#include <cstring>

#include "appcontext.h"
#include "appenums.h"
#include "arguments.h"
#include "options.h"
#include "python/scriptthread.h"
#include "settingsfile.h"
#include "tl/camera/camerafield.h"
#include "tl/camera/gridfield.h"
#include "tl/core/config.h"
#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tl/core/log.h"
#include "tl/core/msgjson.h"
#include "tl/core/msgname.h"
#include "tl/core/path.h"
#include "tl/core/pathsafe.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridnode.h"
#include "tl/grid/gridtask.h"

namespace {

// Constant text that needs no builder, so it is there even when no JSON can be built. It has no
// msg_user_id, unlike the replies of write_plain_reply.
const tl::string_t k_fallback =
    TL_STATIC_STRING("{ \"msg_type\": \"Reply\", \"msg_id\": 0, \"msg_seq_num\": 0, \"msg_result\": false }");

// ---- [SECTION] SetConfig ------------------------------------------------------------------------

enum class configkind_t { Number, Bool, PhotoFolder };

// Both bounds are inclusive and are read for Number rules only; the other kinds fill them with 0.
struct configrule_t {
  const char* key;
  configkind_t kind;
  long long min;
  long long max;
};

// The settings a client may change, with the values their readers take.
const configrule_t k_config_rules[] = {
    {"tl.resource_cache", configkind_t::Number, 0, 1000},
    {"tlcamera.cache_images", configkind_t::Bool, 0, 0},
    {"tlimage.max_texture_size", configkind_t::Number, 1, 65536},
    {"tlvistrel.texture_agelimit", configkind_t::Number, 0, 3600},
    {"tlvistrel.texture_loadlimit", configkind_t::Number, 1, 256},
    {"tlcamera.usb_transfer_size", configkind_t::Number, -1, 64 * 1024 * 1024},
    {"tlcamera.num_test_devices", configkind_t::Number, 0, 256},
    {"tlcamera.test_photo_path", configkind_t::PhotoFolder, 0, 0},
};

// Root itself or strictly inside it, compared as the path layer normalises both.
bool folder_within(const tl::dirname_t& root, const tl::string_t& path) {
  // An invalid root contains nothing. The equality test below is needed as well, because the
  // inside test does not cover the root itself.
  if (!tl::dirname_is_valid(root)) return false;
  tl::dirname_scope normal;
  tl::dirname_set(normal, path);
  return tl::string_eq(tl::dirname_str(normal), tl::dirname_str(root)) ||
         tl::pathsafe_is_inside(tl::dirname_str(root), tl::dirname_str(normal));
}

// What a log line shows of a text a client sent: the text, or for a long
// one (a client may send up to a mebibyte, many times a second) its size and
// first lines within a few kilobytes, as the settings files are shown. The
// caller still escapes it.
constexpr size_t API_LOG_REQUEST_BYTES = 4096;

// A text of exactly 4096 bytes is still copied whole; one of 4097 bytes becomes an excerpt.
void request_shown(const tl::string_t& text, tl::string_t& out) {
  if (tl::string_length(text) <= API_LOG_REQUEST_BYTES)
    tl::string_set(out, text);
  else
    settingsfile_excerpt(text, out, API_LOG_REQUEST_BYTES);
}

// The text is shortened before it is escaped, so a huge request does not cost a huge escaped copy.
void log_request(tl::loglevel_t level, const char* what, const tl::string_t& json) {
  tl::string_scope shown;
  request_shown(json, shown);
  tl::log_writef(level, tl::LOGMODULE_Script, "%s:\n%s", what, TL_LOG_LINE_TEXT(shown.get()));
}

// ---- [SECTION] Requests that act on the whole GRID ----------------------------------------------

const char* client_kind(apiclient_t client) {
  switch (client) {
    case APICLIENT_ExternalApi: return "External API";
    case APICLIENT_Lightroom: return "Lightroom plugin";
    default: return "script";
  }
}

// Decides only how a request is logged, not whether it runs. A message with the same reach has to
// be listed here to get its warning.
bool acts_on_whole_grid(uint16_t id) {
  switch (id) {
    case tl::GRIDMSG_Format:
    case tl::GRIDMSG_Delete:
    case tl::GRIDMSG_CleanNode:
    case tl::GRIDMSG_RemoveNode:
    case tl::GRIDMSG_SetNetworkMode:
    case tl::GRIDMSG_RenamePhoto:
    case tl::GRIDMSG_RelinkPhoto:
    case tl::GRIDMSG_TransferLog:
    case APPMSG_Shutdown: return true;
    default: return false;
  }
}

// Called before the request is handled or sent on, so the warning precedes its effects in the log.
// A SetOptions request gets one line for each of the three listed fields it holds: one that sets
// DownloadPath and ApplicationName gives two lines. Only the field names are logged, not their
// values.
void log_privileged(const tl::msg_t* msg, apiclient_t client) {
  const uint16_t id = tl::msg_id(msg);
  const char* kind = client_kind(client);
  if (acts_on_whole_grid(id)) {
    tl::string_t name = tl::msgid_to_str(id);
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "%s client sent %s", kind, tl::string_cstr(name));
    tl::string_term(name);
    return;
  }
  if (id != tl::GRIDMSG_SetOptions) return;
  const tl::msgdata_t* data = tl::msg_data(msg);
  if (!data) return;
  for (uint16_t field : {uint16_t(tl::CAMERAFIELD_DownloadPath), uint16_t(tl::CAMERAFIELD_FallbackPath),
                         uint16_t(tl::CAMERAFIELD_ApplicationName)}) {
    if (!tl::msgdata_find(data, nullptr, field)) continue;
    tl::string_t name = tl::msgfield_to_str(field);
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "%s client sent SetOptions with %s", kind,
                   tl::string_cstr(name));
    tl::string_term(name);
  }
}

// ---- [SECTION] Replies --------------------------------------------------------------------------

void log_reply(const apitask_t& t, const tl::string_t& text, bool ok) {
  // The level and the amount of text depend on the message: pings go to Trace, and a Synchronise
  // reply is cut to its header members, rebuilt from the task. The ok argument is used for that
  // shortened form only.
  if (t.msg_id == tl::GRIDMSG_NetworkPing) {
    tl::log_writef(tl::LOGLEVEL_Trace, tl::LOGMODULE_Script, "sending API reply:\n%s", tl::string_cstr(text));
  } else if (t.msg_id == tl::GRIDMSG_Synchronise) {
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Script,
                   "sending API reply:\n{\n  \"msg_type\": \"Reply\",\n  \"msg_id\": \"Synchronise\",\n  "
                   "\"msg_seq_num\": %u,\n  \"msg_user_id\": %u,\n  \"msg_result\": %s ...",
                   unsigned(t.seq_num), unsigned(t.user_id), ok ? "true" : "false");
  } else {
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_Script, "sending API reply:\n%s", tl::string_cstr(text));
  }
}

// A sink takes precedence; without one, only a script can be answered, through an acknowledgement
// of the message that carried its request. For that path t.carrier must be a copy of that message.
void route_reply(api_t& obj, const apitask_t& t, const tl::string_t& text) {
  if (t.sink.send_reply) {
    t.sink.send_reply(t.sink.user, text, t.sink.generation);
    return;
  }
  // A transport's request without a sink has no one to answer.
  if (t.client != APICLIENT_Script) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "API reply dropped: its request named no reply sink");
    return;
  }
  tl::msgbuilder_t& b = obj.reply_builder;
  tl::msgbuilder_lock(b);
  tl::msg_t* reply = nullptr;
  // The chain stops at the first step that fails. The reply belongs to the builder's work, so it
  // is sent while the lock is held.
  const bool sent = tl::msgbuilder_begin(b, PYTHONMSG_APICommand, tl::MSGDATATYPE_Object) &&
                    tl::msgbuilder_add(b, PYTHONFIELD_JSONContent, text) && tl::msgbuilder_end(b, &reply) &&
                    tl::msgnode_sendack(obj.node, &t.carrier, reply);
  tl::msgbuilder_unlock(b);
  // A script whose reply could not be built or sent still gets a negative acknowledgement.
  if (!sent) tl::msgnode_sendnack(obj.node, &t.carrier, nullptr);
}

// The five members of a reply that carries no fields of its own; a request
// that gave no message name has the message id 0, as in the fixed reply.
void write_plain_reply(api_t& obj, const tl::string_t& name, uint32_t seq_num, uint32_t user_id, bool ok, bool pretty,
                       tl::string_t& text, bool no_id = false) {
  tl::jsonblock_t root;
  // The callers hold the lock on obj.json. When the builder cannot begin, text keeps what the
  // caller put there: empty, or the fixed reply in api_refusal_reply.
  if (!tl::jsonbuilder_begin(obj.json, tl::JSONTYPE_Object, root, pretty)) return;
  tl::jsonbuilder_add(obj.json, tl::string_make("msg_type"), "Reply");
  if (no_id)
    tl::jsonbuilder_add(obj.json, tl::string_make("msg_id"), uint64_t(0));
  else
    tl::jsonbuilder_add(obj.json, tl::string_make("msg_id"), name);
  tl::jsonbuilder_add(obj.json, tl::string_make("msg_seq_num"), uint64_t(seq_num));
  tl::jsonbuilder_add(obj.json, tl::string_make("msg_user_id"), uint64_t(user_id));
  tl::jsonbuilder_add(obj.json, tl::string_make("msg_result"), ok);
  // The result is copied out here because the caller releases the builder next.
  tl::string_set(text, tl::jsonbuilder_end(obj.json));
}

// Builds the reply text (from the GRID's reply when there is one) and hands
// it to the client that asked.
void api_send_reply(api_t& obj, tl::task_t<apitask_t>* task, const tl::msg_t* reply) {
  // The reply is null for tasks that were handled locally, could not be sent or were cancelled;
  // the outcome then comes from the task's result alone.
  const apitask_t& t = tl::task_obj(task);
  const bool ok = tl::task_result(task);
  const bool pretty = t.client != APICLIENT_Lightroom;
  tl::string_scope text;
  tl::jsonbuilder_lock(obj.json);
  if (reply) {
    tl::msgbuilder_t& b = obj.reply_builder;
    tl::msgbuilder_lock(b);
    tl::msg_t* copy = nullptr;
    // The received message is const, so the numbers are changed in a copy. A client that sent
    // msg_seq_num 7 gets 7 back, whatever number the GRID's reply carried.
    if (tl::msgbuilder_copy(b, reply, &copy) && copy) {
      copy->seq_num = t.seq_num;
      copy->user_id = t.user_id;
      tl::string_set(text, tl::jsonbuilder_convert(obj.json, copy, pretty));
    }
    tl::msgbuilder_unlock(b);
  }
  // Reached without a GRID reply, and also when copying or converting one gave no text, so the
  // client gets at least the plain members.
  if (tl::string_is_empty(text)) {
    tl::string_t name = tl::msgid_to_str(t.msg_id);
    write_plain_reply(obj, name, t.seq_num, t.user_id, ok, pretty, text);
    tl::string_term(name);
  }
  tl::jsonbuilder_unlock(obj.json);
  log_reply(t, text, ok);
  route_reply(obj, t, text);
}

// ---- [SECTION] Refused requests -----------------------------------------------------------------

// A refused request's reply echoes the message name it gave, up to this many
// bytes; no registered name comes near it.
constexpr size_t API_REFUSED_NAME_BYTES = 256;

// An unsigned 32-bit header number of a request, 0 when absent or no such number.
uint32_t refused_number(const tl::jsonvalue_t* root, const char* key) {
  // The comparison with the real value rejects fractions and rounded numbers: 1.5, -1 and
  // 4294967296 all give 0, while 4294967295 is returned as it is.
  const tl::jsonvalue_t* v = tl::jsonvalue_member(root, key);
  if (tl::jsonvalue_type(v) != tl::JSONTYPE_Number) return 0;
  const int64_t n = tl::jsonvalue_int(v);
  return n >= 0 && n <= int64_t(UINT32_MAX) && double(n) == v->real ? uint32_t(n) : 0;
}

// Requests that a client can match to a reply though they name nothing the
// hub handles: an array, or an object whose "msg_type" or "msg_id" names no
// type or message. They get a negative reply with the numbers and the
// message name they gave; other texts that are no request get the fixed one.
bool refused_header(const tl::jsonvalue_t* root, uint32_t& seq_num, uint32_t& user_id, tl::string_t& name,
                    bool& no_id) {
  // The outputs are reset first because an array returns at once: its reply has both numbers 0 and
  // an empty text as msg_id.
  seq_num = user_id = 0;
  no_id = false;
  tl::string_clear(name);
  const tl::jsontype_t kind = tl::jsonvalue_type(root);
  if (kind == tl::JSONTYPE_Array) return true;
  if (kind != tl::JSONTYPE_Object) return false;
  const tl::jsonvalue_t* type = tl::jsonvalue_member(root, "msg_type");
  const tl::jsonvalue_t* id = tl::jsonvalue_member(root, "msg_id");
  const tl::string_t& type_text = tl::jsonvalue_str(type);
  // Unknown is also what the lookup gives for the unknown type's own name, so that spelling is
  // compared separately and not counted as bad. A missing msg_type is not counted either.
  const bool bad_type = tl::jsonvalue_type(type) == tl::JSONTYPE_String &&
                        tl::msgtype_from_str(type_text) == tl::MSGTYPE_Unknown &&
                        !tl::string_insensitive_eq(type_text, tl::msgtype_to_str(tl::MSGTYPE_Unknown));
  const bool bad_id = tl::jsonvalue_type(id) == tl::JSONTYPE_String && tl::msgid_from_str(tl::jsonvalue_str(id)) == 0;
  // No message name (none given, or not a text): still the client's numbers back.
  no_id = tl::jsonvalue_type(id) != tl::JSONTYPE_String;
  // The header itself is usable here, so the conversion failed for some other reason; the caller
  // then reports failure instead of sending a matched reply.
  if (!bad_type && !bad_id && !no_id) return false;
  seq_num = refused_number(root, "msg_seq_num");
  user_id = refused_number(root, "msg_user_id");
  const tl::string_t& id_text = tl::jsonvalue_str(id);
  // A longer name, or one that is not UTF-8, is not echoed: the reply then has an empty msg_id
  // text, but still the client's numbers.
  if (tl::string_length(id_text) <= API_REFUSED_NAME_BYTES && tl::string_is_utf8(id_text))
    tl::string_set(name, id_text);
  return true;
}

void answer_refused(api_t& obj, const tl::msg_t* carrier, const apireplysink_t& sink, apiclient_t client,
                    uint32_t seq_num, uint32_t user_id, const tl::string_t& name, bool no_id) {
  // This task record lives on the stack and never enters the tracker, as nothing is awaited. It
  // exists because log_reply and route_reply take their details from one.
  apitask_t t{};
  t.client = client;
  t.seq_num = seq_num;
  t.user_id = user_id;
  if (carrier) t.carrier = *carrier;
  t.sink = sink;
  tl::string_scope text;
  tl::jsonbuilder_lock(obj.json);
  write_plain_reply(obj, name, seq_num, user_id, false, client != APICLIENT_Lightroom, text, no_id);
  tl::jsonbuilder_unlock(obj.json);
  log_reply(t, text, false);
  route_reply(obj, t, text);
}

// One from the task's count; the reply goes out when it reaches 0.
void complete(api_t& obj, tl::task_t<apitask_t>* task, bool ok) {
  if (tl::task_decr(task, ok)) api_send_reply(obj, task, nullptr);
}

// ---- [SECTION] Local requests -------------------------------------------------------------------

bool handle_setconfig(const tl::msg_t* msg) {
  // Both key and value must be present. False becomes the msg_result of the reply, so the client
  // learns of a refusal but the reason goes to the log only.
  const tl::msgdata_t* data = tl::msg_data(msg);
  tl::string_scope key, value, why;
  if (!data || !tl::msgdata_get(data, nullptr, APPFIELD_ConfigKey, key.get()) ||
      !tl::msgdata_get(data, nullptr, APPFIELD_ConfigValue, value.get()))
    return false;
  // The check runs before the configuration is touched. On refusal both texts are whatever the
  // client sent, so they are shortened and escaped for the log.
  if (!api_config_allowed(key, value, why)) {
    tl::string_scope shown_key, shown_value;
    request_shown(key, shown_key);
    request_shown(value, shown_value);
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_App, "refused config[%s]: %s (%s)", TL_LOG_TEXT(shown_key.get()),
                   TL_LOG_TEXT(shown_value.get()), tl::string_cstr(why));
    return false;
  }
  // The record is needed for this one call: it is registered under the key with an empty default,
  // given the value and terminated, whether or not registering worked.
  tl::config_t c;
  tl::config_init(c);
  const bool set = tl::config_register(c, key, tl::get_empty_str());
  if (set) tl::config_set(c, value);
  tl::config_term(c);
  // The key is logged unescaped because it has just matched one of the fixed keys in
  // k_config_rules; the value is still escaped.
  if (set)
    tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "set config[%s]: %s", tl::string_cstr(key),
                   TL_LOG_TEXT(value.get()));
  return set;
}

// Only Lightroom can be turned down: it needs both the command-line state and the user's option.
// Other clients go straight to the exit call.
bool handle_shutdown(apiclient_t client) {
  tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "request to shutdown application");
  if (client == APICLIENT_Lightroom) {
    appcontext_scope ctx;
    if (!arguments_lightroom() || !appcontext_options(ctx)->allowShutdownFromLightroom) {
      tl::log_writef(tl::LOGLEVEL_Info, tl::LOGMODULE_App, "ignoring Lightroom request to shutdown");
      return false;
    }
  }
  // The loop ends after this tick: the reply leaves first.
  if (QCoreApplication::instance()) QCoreApplication::exit(0);
  return true;
}

// ---- [SECTION] Messages -------------------------------------------------------------------------

void handle_event(api_t& obj, const tl::msg_t* msg) {
  // Each listener is asked once and its answer kept, so the event is converted a single time, and
  // not at all when neither a listener nor a script wants it.
  bool to_listener[APILISTENER_Count];
  bool to_any = false;
  for (int i = 0; i < APILISTENER_Count; ++i) {
    const apilistener_t& l = obj.listeners[i];
    // A slot counts only when both callbacks are set, so the send loop below can call send_event
    // without checking it again.
    to_listener[i] = l.wants_event && l.send_event && l.wants_event(l.user, tl::msg_id(msg));
    to_any = to_any || to_listener[i];
  }
  const bool to_scripts = tl::msgnode_num_subscribers(obj.node) > 0;
  if (!to_any && !to_scripts) return;
  tl::string_scope text;
  tl::jsonbuilder_lock(obj.json);
  // Events are compact JSON for every receiver. The text is copied so that the builder can be
  // unlocked before any listener runs.
  tl::string_set(text, tl::jsonbuilder_convert(obj.json, msg, false));
  tl::jsonbuilder_unlock(obj.json);
  if (tl::string_is_empty(text)) return;
  // Counted once per event, not per receiver: a 500-byte event that goes to two listeners and the
  // scripts adds 500.
  if (obj.grid_node) obj.grid_node->bytes_sent += uint32_t(tl::string_length(text));
  if (!(tl::msg_flags(msg) & tl::MSGFLAG_TransportLayer))
    tl::log_writef(tl::LOGLEVEL_Trace, tl::LOGMODULE_Script, "sending API event:\n%s", tl::string_cstr(text));
  for (int i = 0; i < APILISTENER_Count; ++i)
    if (to_listener[i]) obj.listeners[i].send_event(obj.listeners[i].user, text);
  if (to_scripts) {
    tl::msgbuilder_t& b = obj.reply_builder;
    tl::msgbuilder_lock(b);
    tl::msg_t* event = nullptr;
    if (tl::msgbuilder_begin(b, PYTHONMSG_APIEvent, tl::MSGDATATYPE_Object) &&
        tl::msgbuilder_add(b, PYTHONFIELD_JSONContent, text) && tl::msgbuilder_end(b, &event))
      tl::msgnode_sendevent(obj.node, event);
    tl::msgbuilder_unlock(b);
  }
}

// Pairs a reply from the GRID with the task of the request that caused it. Replies from other
// nodes, and those that match no pending task, are ignored.
void handle_reply(api_t& obj, const tl::msg_t* msg) {
  appcontext_scope ctx;
  if (tl::msg_src(msg) != tl::msgnode_id(appcontext_grid(ctx)->grid_msgnode)) return;
  tl::task_t<apitask_t>* task = tl::tasktracker_find_reply(obj.tasks, obj.node, msg);
  if (!task) return;
  // The client is answered when the count reaches 0, with this message as the reply's content; a
  // nack turns the task's result negative.
  if (tl::task_decr(task, !tl::msg_nack(msg))) api_send_reply(obj, task, msg);
  tl::tasktracker_discard(obj.tasks, task);
}

// The message itself is passed as the carrier and the sink is left empty, which makes route_reply
// answer over the bus. The nack is only for a false result, where no other answer was sent.
void handle_request(api_t& obj, const tl::msg_t* msg) {
  tl::string_scope json;
  const tl::msgdata_t* data = tl::msg_data(msg);
  if (tl::msg_id(msg) == PYTHONMSG_APICommand && data &&
      tl::msgdata_get(data, nullptr, PYTHONFIELD_JSONContent, json.get()) &&
      api_request_internal(obj, json, msg, apireplysink_t{}, APICLIENT_Script))
    return;
  tl::msgnode_sendnack(obj.node, msg, nullptr);
}

// The user pointer is the api_t that api_open attached, so that object must stay in place until
// api_close.
void api_handle(tl::msgnode_t&, const tl::msg_t* msg, void* user) {
  api_t& obj = *static_cast<api_t*>(user);
  switch (tl::msg_type(msg)) {
    case tl::MSGTYPE_Reply: handle_reply(obj, msg); break;
    case tl::MSGTYPE_Event: handle_event(obj, msg); break;
    case tl::MSGTYPE_Request: handle_request(obj, msg); break;
    default: break;
  }
}

}  // namespace

// ---- [SECTION] Interface ------------------------------------------------------------------------

const tl::string_t& api_fallback_reply() { return k_fallback; }

// False only for a known message id outside the list below. Text that does not parse, or that has
// no msg_id text, leaves the result true. It uses a parser of its own and needs neither the hub
// nor its locks.
bool api_answers_alone(const tl::string_t& json) {
  tl::json_t doc;
  tl::json_init(doc);
  bool alone = true;
  if (tl::string_is_utf8(json) && tl::json_load(doc, json)) {
    const tl::jsonvalue_t* id = tl::jsonvalue_member(tl::json_root(doc), "msg_id");
    if (tl::jsonvalue_type(id) == tl::JSONTYPE_String) {
      switch (tl::msgid_from_str(tl::jsonvalue_str(id))) {
        case 0:  // refused here
        case APPMSG_SetConfig:
        case APPMSG_Shutdown:
        case tl::GRIDMSG_GetCamera:
        case tl::GRIDMSG_NetworkPing:
        case tl::GRIDMSG_Synchronise: break;
        default: alone = false;
      }
    }
  }
  tl::json_term(doc);
  return alone;
}

// Writes a negative reply to out without sending or logging it. The fixed reply is set first and
// stays when the text is no JSON object or the builder cannot begin. A valid, known message name
// is echoed too, unlike in refused_header, which only deals with requests that failed to convert.
void api_refusal_reply(api_t& obj, const tl::string_t& json, apiclient_t client, tl::string_t& out) {
  tl::string_set(out, k_fallback);
  tl::json_t doc;
  tl::json_init(doc);
  if (tl::string_is_utf8(json) && tl::json_load(doc, json) &&
      tl::jsonvalue_type(tl::json_root(doc)) == tl::JSONTYPE_Object) {
    const tl::jsonvalue_t* root = tl::json_root(doc);
    const tl::jsonvalue_t* id = tl::jsonvalue_member(root, "msg_id");
    tl::string_scope name;
    const tl::string_t& id_text = tl::jsonvalue_str(id);
    if (tl::jsonvalue_type(id) == tl::JSONTYPE_String && tl::string_length(id_text) <= API_REFUSED_NAME_BYTES &&
        tl::string_is_utf8(id_text))
      tl::string_set(name, id_text);
    tl::jsonbuilder_lock(obj.json);
    write_plain_reply(obj, name, refused_number(root, "msg_seq_num"), refused_number(root, "msg_user_id"), false,
                      client != APICLIENT_Lightroom, out, tl::jsonvalue_type(id) != tl::JSONTYPE_String);
    tl::jsonbuilder_unlock(obj.json);
  }
  tl::json_term(doc);
}

// A list of what is permitted: a key without a rule is refused at the end. The reason is written
// on refusal only, so why keeps its old content when the result is true.
bool api_config_allowed(const tl::string_t& key, const tl::string_t& value, tl::string_t& why) {
  for (const configrule_t& rule : k_config_rules) {
    if (!tl::string_eq(key, rule.key)) continue;
    switch (rule.kind) {
      case configkind_t::Number: {
        int64_t n = 0;
        // For tlimage.max_texture_size, 1 and 65536 pass while 0, 65537 and a text that is no
        // number are refused with the range in the reason.
        if (tl::string_to_int64(value, n) && n >= rule.min && n <= rule.max) return true;
        tl::string_setf(why, "not a whole number from %lld to %lld", rule.min, rule.max);
        return false;
      }
      case configkind_t::Bool:
        if (tl::string_eq(value, "true") || tl::string_eq(value, "false")) return true;
        tl::string_set(why, "neither \"true\" nor \"false\"");
        return false;
      case configkind_t::PhotoFolder: {
        tl::dirname_scope resources;
        tl::dirname_set(resources, tl::STANDARDPATH_AppResource);
        // Comparing strlen with the stored length rejects a NUL inside the value: three bytes with
        // a NUL in the middle have strlen 1. Otherwise the folder checked here could differ from
        // the one a C string reader sees. An empty value is refused as well.
        if (tl::string_not_empty(value) && std::strlen(tl::string_cstr(value)) == tl::string_length(value) &&
            (folder_within(resources, value) || folder_within(tl::get_datadir(), value)))
          return true;
        tl::string_set(why, "not inside the resource or data folder");
        return false;
      }
    }
  }
  tl::string_set(why, "not a setting that clients may change");
  return false;
}

// Leaves the hub closed: requests are turned down until api_open has attached the node.
void api_init(api_t& obj) {
  tl::msgnode_init(obj.node);
  obj.grid_node = nullptr;
  tl::msgbuilder_init(obj.request_builder);
  tl::msgbuilder_init(obj.reply_builder);
  tl::jsonbuilder_init(obj.json);
  tl::tasktracker_init(obj.tasks);
  for (apilistener_t& l : obj.listeners) l = apilistener_t{};
  obj.scripts = apiscripts_t{};
  obj.is_open = false;
}

// Needs api_close first, as the asserts state. The members are released in the reverse order of
// api_init.
void api_term(api_t& obj) {
  TL_ASSERT(obj.grid_node == nullptr);
  TL_ASSERT(!obj.is_open);
  tl::tasktracker_term(obj.tasks);
  tl::jsonbuilder_term(obj.json);
  tl::msgbuilder_term(obj.reply_builder);
  tl::msgbuilder_term(obj.request_builder);
  tl::msgnode_term(obj.node);
}

// A second call while open changes nothing, so the script callbacks of the first one stay in
// force.
void api_open(api_t& obj, const apiscripts_t& scripts) {
  if (obj.is_open) return;
  obj.scripts = scripts;
  appcontext_scope ctx;
  tl::grid_t& grid = *appcontext_grid(ctx);
  tl::msgchannel_setname(tl::msgnode_id(obj.node), tl::string_make("api"));
  tl::msgnode_attach(obj.node, api_handle, &obj);
  tl::msgnode_subscribe(obj.node, tl::msgnode_id(grid.relayevent_msgnode));
  const tl::string_t key = TL_STATIC_STRING("api");
  obj.grid_node = tl::grid_find_node(grid, key, true);
  // The hub also works without a grid node; handle_event and api_close test the pointer for that
  // reason.
  if (obj.grid_node) {
    tl::grid_set_private(obj.grid_node);
    tl::grid_set_relay(obj.grid_node);
    tl::grid_attach(obj.grid_node, key, tl::msgnode_id(obj.node), nullptr, nullptr, nullptr);
    tl::gridtask_rename_node(grid, obj.grid_node, tl::string_make("API"));
  }
  obj.is_open = true;
}

void api_close(api_t& obj) {
  if (!obj.is_open) return;
  appcontext_scope ctx;
  tl::grid_t& grid = *appcontext_grid(ctx);
  if (obj.grid_node) tl::grid_detach(obj.grid_node);
  obj.grid_node = nullptr;
  tl::array_t<tl::task_t<apitask_t>*>& tasks = obj.tasks.tasks;
  if (tl::array_not_empty(tasks)) {
    tl::log_writef(tl::LOGLEVEL_Warning, tl::LOGMODULE_Script, "discarding %llu API requests",
                   static_cast<unsigned long long>(tl::array_size(tasks)));
    // Every waiting client gets a reply before the node is detached, since replies to scripts are
    // sent through it. Nothing is removed in this loop, which keeps the indexes valid.
    for (uint64_t i = 0; i < tl::array_size(tasks); ++i) {
      tl::task_t<apitask_t>* task = tl::array_get(tasks, i);
      tl::task_cancel(task);
      api_send_reply(obj, task, nullptr);
    }
    // Runs from the end so that removing a task does not shift those still to be visited: with
    // three tasks the order is 2, 1, 0.
    for (uint64_t i = tl::array_size(tasks); i-- > 0;) tl::tasktracker_discard(obj.tasks, tl::array_get(tasks, i));
  }
  tl::msgnode_unsubscribe(obj.node, tl::msgnode_id(grid.relayevent_msgnode));
  tl::msgnode_detach(obj.node);
  obj.is_open = false;
}

// For clients outside the bus, hence no carrier. When it returns false the sink has not been
// called, and the caller has to answer the client itself.
bool api_request(api_t& obj, const tl::string_t& json, const apireplysink_t& sink, apiclient_t client) {
  return api_request_internal(obj, json, nullptr, sink, client);
}

void api_listen(api_t& obj, apilistenerslot_t slot, const apilistener_t& listener) {
  // An out-of-range slot is ignored. Passing a default apilistener_t empties a slot, because
  // handle_event skips one without callbacks.
  if (slot < 0 || slot >= APILISTENER_Count) return;
  obj.listeners[slot] = listener;
}

// True means that the request has been answered or that its task awaits the GRID's reply; false
// means that nothing was sent and the caller must respond. Each path has to keep to this, or a
// client gets two answers or none.
bool api_request_internal(api_t& obj, const tl::string_t& json, const tl::msg_t* carrier, const apireplysink_t& sink,
                          apiclient_t client) {
  if (!obj.is_open) return false;
  // Texts are UTF-8; the reader would take other bytes into field values.
  tl::json_t doc;
  tl::json_init(doc);
  if (!tl::string_is_utf8(json) || !tl::json_load(doc, json)) {
    tl::json_term(doc);
    log_request(tl::LOGLEVEL_Error, "received invalid API request", json);
    return false;
  }
  // A request is an object; the converter would take an array as a message
  // with no id. Neither it nor a request naming no type or message is sent
  // on, but the client still gets a reply it can match.
  tl::msg_t* msg = nullptr;
  tl::msgbuilder_t& b = obj.request_builder;
  // The converted message is the builder's, so the lock is held until the request has been handled
  // or sent. Each early return below has to release it.
  tl::msgbuilder_lock(b);
  if (tl::jsonvalue_type(tl::json_root(doc)) == tl::JSONTYPE_Object) msg = tl::msgbuilder_convert(b, doc);
  // Also taken when the text is valid JSON but no object, as the conversion was then skipped.
  if (!msg) {
    tl::msgbuilder_unlock(b);
    log_request(tl::LOGLEVEL_Error, "received invalid API request", json);
    uint32_t seq_num = 0, user_id = 0;
    tl::string_scope name;
    bool no_id = false;
    // Must run before the document is terminated, because it reads the header from it; the name
    // and numbers are the caller's own copies afterwards.
    const bool refused = refused_header(tl::json_root(doc), seq_num, user_id, name, no_id);
    tl::json_term(doc);
    if (!refused) return false;
    answer_refused(obj, carrier, sink, client, seq_num, user_id, name, no_id);
    return true;
  }
  tl::json_term(doc);
  const uint16_t id = tl::msg_id(msg);
  // Pings are marked as transport traffic and logged at Trace, which keeps them out of the Info
  // log that other requests go to.
  if (id == tl::GRIDMSG_NetworkPing) {
    msg->flags |= tl::MSGFLAG_TransportLayer;
    log_request(tl::LOGLEVEL_Trace, "received API request", json);
  } else {
    log_request(tl::LOGLEVEL_Info, "received API request", json);
  }
  tl::task_t<apitask_t>* task = tl::tasktracker_insort(obj.tasks);
  if (!task) {
    tl::msgbuilder_unlock(b);
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Script, "failed to create API request");
    return false;
  }
  // The task is filled in completely before anything is handled or sent, since api_send_reply
  // takes the client, numbers, carrier and sink from it, and for local requests that happens
  // within this call.
  apitask_t& t = tl::task_obj(task);
  t.client = client;
  t.msg_id = id;
  t.seq_num = tl::msg_seq_num(msg);
  t.user_id = tl::msg_user_id(msg);
  if (carrier) t.carrier = *carrier;
  t.sink = sink;
  log_privileged(msg, client);

  // SetConfig and Shutdown are handled here only as requests; a message of another type with one
  // of these ids goes on to the grid branch.
  const bool is_request = tl::msg_type(msg) == tl::MSGTYPE_Request;
  if (is_request && id == APPMSG_SetConfig) {
    complete(obj, task, handle_setconfig(msg));
  } else if (is_request && id == APPMSG_Shutdown) {
    complete(obj, task, handle_shutdown(client));
  } else if (id == 0) {
    // No message id given: the bus takes no id 0, so it is refused here as
    // the grid would.
    complete(obj, task, false);
  } else {
    appcontext_scope ctx;
    const uint32_t grid_id = tl::msgnode_id(appcontext_grid(ctx)->grid_msgnode);
    // The task's mapping is what lets handle_reply find the task again. If sending fails no reply
    // will come, so the task is completed negatively at once.
    if (!tl::msgnode_sendrequest(obj.node, grid_id, task->mapping, msg)) complete(obj, task, false);
  }
  tl::msgbuilder_unlock(b);
  // Also reached while the GRID's reply is still awaited, so it relies on the tracker keeping a
  // task whose count has not reached 0.
  tl::tasktracker_discard(obj.tasks, task);
  return true;
}

// The outcome is reported through the log only: a missing file, a closed hub, no script node and a
// failed send each end in an error line.
void api_runscript(api_t& obj, const tl::string_t& path) {
  if (!tl::filesys_exists(path)) {
    tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Script, "script file does not exist: %s", TL_LOG_TEXT(path));
    return;
  }
  // A closed hub starts no script thread.
  tl::msgnode_t* python = obj.is_open && obj.scripts.node ? obj.scripts.node(obj.scripts.user) : nullptr;
  const bool sent = python && pythonscript_send(obj.node, obj.request_builder, tl::msgnode_id(*python), path, 0);
  if (!sent) tl::log_writef(tl::LOGLEVEL_Error, tl::LOGMODULE_Script, "failed to start script execution");
}

tl::msgnode_t* api_node(api_t& obj) { return &obj.node; }

// Counts the tasks the tracker still holds; refused requests never appear, as answer_refused
// creates no tracked task.
uint32_t api_num_pending(const api_t& obj) { return uint32_t(tl::array_size(obj.tasks.tasks)); }
