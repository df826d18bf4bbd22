// The internal API hub: where JSON texts and binary messages meet.
//
// Three clients send it JSON requests: the External API, the Lightroom link
// and scripts (APICommand requests from the script thread). Each request
// becomes a message by the registered names; SetConfig and Shutdown are
// answered here, everything else goes to the grid's node "grid" from the
// hub's node "api" and is answered when the grid replies. Every GRID event
// reaches the hub on "relayevent" and leaves as one JSON line to whichever
// clients listen.
//
// The transports call the hub, never the reverse: a transport's request
// carries a reply sink, and a transport that publishes events installs a
// listener. The hub knows them only by these records.
//
// Requests that act on every computer of the GRID (formatting cards,
// deleting photos, removing nodes, changing folders, shutting down) are
// logged at Warning with the kind of client that sent them: any program that
// reaches the API socket can send them.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "tl/core/json.h"
#include "tl/core/msg.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgnode.h"
#include "tl/core/string.h"
#include "tl/core/task.h"

namespace tl {
struct gridnode_t;
}

// Where the reply to one request goes. `generation` is the transport's own
// token for the request (its server's generation, or the request itself)
// and comes back with the reply, so a transport whose connection went away
// since drops it. A script's request has none
// (its reply goes back on the bus).
struct apireplysink_t {
  void (*send_reply)(void* user, const tl::string_t& text, uint32_t generation);
  uint32_t generation;
  void* user;
};

// A transport that publishes GRID events: asked per event whether it takes
// it now, then handed the text.
struct apilistener_t {
  bool (*wants_event)(void* user, uint16_t msg_id);
  void (*send_event)(void* user, const tl::string_t& text);
  void* user;
};

// Where the hub hands script files: the script thread's node, which the
// owner may start only when first asked; null when no script can run.
struct apiscripts_t {
  tl::msgnode_t* (*node)(void* user);
  void* user;
};

// The listeners' slots, in the order events go out.
enum apilistenerslot_t { APILISTENER_Lightroom, APILISTENER_ExternalApi, APILISTENER_Count };

// Who sent a request: log lines name it, a reply's form and a Shutdown's
// answer depend on it, and only a script's request comes without a sink.
enum apiclient_t { APICLIENT_Script, APICLIENT_ExternalApi, APICLIENT_Lightroom };

struct apitask_t {
  apiclient_t client;
  uint16_t msg_id;
  uint32_t seq_num;  // the client's, restored into the reply
  uint32_t user_id;
  tl::msg_t carrier;  // header of a script's APICommand; zero otherwise
  apireplysink_t sink;
};

struct api_t {
  tl::msgnode_t node;
  tl::gridnode_t* grid_node;
  tl::msgbuilder_t request_builder;
  tl::msgbuilder_t reply_builder;
  tl::jsonbuilder_t json;
  tl::tasktracker_t<apitask_t> tasks;
  apilistener_t listeners[APILISTENER_Count];
  apiscripts_t scripts;
  bool is_open;
};

void api_init(api_t& obj);
// Expects the hub closed.
void api_term(api_t& obj);
// Needs the grid open; scripts run through `scripts` (none without one).
void api_open(api_t& obj, const apiscripts_t& scripts = apiscripts_t{});
// Answers every pending request with "msg_result" false before it lets go,
// so it runs before the client sockets close.
void api_close(api_t& obj);
// True once a task exists for the text (the reply then goes to `sink`, now
// or later); false when refused: the caller answers its client itself.
bool api_request(api_t& obj, const tl::string_t& json, const apireplysink_t& sink, apiclient_t client);
bool api_request_internal(api_t& obj, const tl::string_t& json, const tl::msg_t* carrier, const apireplysink_t& sink,
                          apiclient_t client);
// Installs (or replaces) the listener of a slot; a listener whose
// `wants_event` is null takes nothing.
void api_listen(api_t& obj, apilistenerslot_t slot, const apilistener_t& listener);
// Hands a script file to the script thread.
void api_runscript(api_t& obj, const tl::string_t& path);
tl::msgnode_t* api_node(api_t& obj);
uint32_t api_num_pending(const api_t& obj);

// SetConfig's check of one setting: true when the key is one the clients may
// set and the value fits it; else `why` says what is wrong.
bool api_config_allowed(const tl::string_t& key, const tl::string_t& value, tl::string_t& why);

// The reply a client gets when its request could not be taken at all.
const tl::string_t& api_fallback_reply();

// True for a request this computer answers without any other computer (a
// setting, a question about its records, a ping, a text that is no
// request): it never has to wait behind requests that wait for peers.
bool api_answers_alone(const tl::string_t& json);
// The negative reply to a request that is not taken (a transport's cap): its
// message name and the client's numbers with "msg_result" false; the
// fallback for a text that is no request.
void api_refusal_reply(api_t& obj, const tl::string_t& json, apiclient_t client, tl::string_t& out);
