// The internal API hub with the External API and the Lightroom link, in this
// process: the application context's own records, the grid open on the test
// thread, ZeroMQ clients on ipc endpoints in the test's folder, and plain TCP
// servers standing in for the plug-in.
//
// [SECTION] The hub
// [SECTION] The External API's mends
// [SECTION] The Lightroom link's request stream
// [SECTION] The Lightroom link's connections
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zmq.h>

#include <cstring>
#include <string>
#include <vector>

#include "api.h"
#include "appcontext.h"
#include "appenums.h"
#include "externalapi.h"
#include "lrplugin.h"
#include "options.h"
#include "settingsfile.h"
#include "tl/core/config.h"
#include "tl/core/context.h"
#include "tl/core/file.h"
#include "tl/core/json.h"
#include "tl/core/msgnode.h"
#include "tl/grid/grid.h"
#include "tl/grid/gridtask.h"
#include "tltest.h"
#include "zmqcontext.h"

namespace {

const char k_fallback[] = "{ \"msg_type\": \"Reply\", \"msg_id\": 0, \"msg_seq_num\": 0, \"msg_result\": false }";

std::string ping(unsigned seq, unsigned user) {
  return "{\"msg_type\": \"Request\", \"msg_id\": \"NetworkPing\", \"msg_seq_num\": " + std::to_string(seq) +
         ", \"msg_user_id\": " + std::to_string(user) + ", \"NetworkTimestamp\": 5}";
}

std::string setconfig(const std::string& key, const std::string& value) {
  return "{\"msg_type\": \"Request\", \"msg_id\": \"SetConfig\", \"ConfigKey\": \"" + key + "\", \"ConfigValue\": \"" +
         value + "\"}";
}

// The value of one top-level member of a reply, as its JSON text.
std::string member(const std::string& json, const std::string& name) {
  tl::json_t doc;
  tl::json_init(doc);
  std::string out = "<unparsed>";
  if (tl::json_load(doc, tl::string_make(json.c_str(), json.size()))) {
    const tl::jsonvalue_t* v = tl::jsonvalue_member(tl::json_root(doc), name.c_str());
    switch (tl::jsonvalue_type(v)) {
      case tl::JSONTYPE_String: out = tl::string_cstr(tl::jsonvalue_str(v)); break;
      case tl::JSONTYPE_Number: out = std::to_string(tl::jsonvalue_int(v)); break;
      case tl::JSONTYPE_True: out = "true"; break;
      case tl::JSONTYPE_False: out = "false"; break;
      default: out = "<none>";
    }
  }
  tl::json_term(doc);
  return out;
}

std::string config_value(const char* key) {
  tl::config_t c;
  tl::config_init(c);
  std::string v = tl::config_resolve(c, tl::string_make(key)) ? tl::string_cstr(tl::config_value(c)) : "<none>";
  tl::config_term(c);
  return v;
}

class ApiHub : public testing::Test {
 protected:
  appcontext_t ctx{};
  tl::grid_t* grid = nullptr;
  api_t* api = nullptr;
  externalapi_t* ext = nullptr;
  lrplugin_t* link = nullptr;
  options_t* options = nullptr;
  void* zctx = nullptr;  // the clients' own context
  std::vector<void*> sockets;
  std::string dir;
  std::string saved[4];

  void SetUp() override {
    appvocabularies_register();
    appcontext_init(ctx);
    grid = appcontext_grid(ctx);
    api = appcontext_api(ctx);
    ext = appcontext_externalapi(ctx);
    link = appcontext_lrplugin(ctx);
    options = appcontext_options(ctx);
    tl::string_t* endpoints[4] = {&options->apiServerEndpoint, &options->apiPublisherEndpoint,
                                  &options->lightroomServerEndpoint, &options->lightroomPublisherEndpoint};
    for (int i = 0; i < 4; ++i) saved[i] = tl::string_cstr(*endpoints[i]);
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& ch : name)
      if (ch == '/') ch = '_';
    dir = tltest::make_temp_dir(name);
    set_option(options->apiServerEndpoint, rep_endpoint());
    set_option(options->apiPublisherEndpoint, "ipc://" + dir + "/pub");
    options->enableAPI = true;
    zctx = zmq_ctx_new();
    tl::grid_open(*grid);
    api_open(*api);
    externalapi_check_status(*ext);
    ASSERT_TRUE(ext->open);
    ASSERT_NE(ext->server_socket, nullptr);
  }

  void TearDown() override {
    for (void* s : sockets) zmq_close(s);
    zmq_ctx_term(zctx);
    api_close(*api);
    externalapi_close(*ext);
    lrplugin_close(*link);
    tl::grid_close(*grid);
    zmqcontext_release();
    ext->enabled = false;
    ext->send_fn = nullptr;
    link->enabled = false;
    options->enableAPI = false;
    options->enableLightroomPlugin = false;
    options->apiLiveviewConsumer = false;
    tl::string_t* endpoints[4] = {&options->apiServerEndpoint, &options->apiPublisherEndpoint,
                                  &options->lightroomServerEndpoint, &options->lightroomPublisherEndpoint};
    for (int i = 0; i < 4; ++i) tl::string_set(*endpoints[i], saved[i].c_str());
    appcontext_term(ctx);
  }

  std::string rep_endpoint(const char* name = "rep") const { return "ipc://" + dir + "/" + name; }

  static void set_option(tl::string_t& option, const std::string& value) { tl::string_set(option, value.c_str()); }

  // One tick of what the logic does for the API.
  void tick() {
    externalapi_update(*ext);
    lrplugin_update(*link);
    tl::msgchannel_pump(0, tl::TIMEUNIT_Zero);
  }

  void* client(int type, const std::string& endpoint) {
    void* s = zmq_socket(zctx, type);
    const int linger = 0;
    zmq_setsockopt(s, ZMQ_LINGER, &linger, sizeof linger);
    if (type == ZMQ_SUB) zmq_setsockopt(s, ZMQ_SUBSCRIBE, "", 0);
    EXPECT_EQ(zmq_connect(s, endpoint.c_str()), 0);
    sockets.push_back(s);
    return s;
  }

  static void send(void* s, const std::string& text) {
    ASSERT_EQ(zmq_send(s, text.data(), text.size(), 0), int(text.size()));
  }

  // The next message on the socket while the ticks run; false when none came
  // within the bound.
  bool receive(void* s, std::string& out, bool ticking = true) {
    return tltest::eventually([&] {
      if (ticking) tick();
      zmq_msg_t m;
      zmq_msg_init(&m);
      const int n = zmq_msg_recv(&m, s, ZMQ_DONTWAIT);
      if (n >= 0) out.assign(static_cast<const char*>(zmq_msg_data(&m)), size_t(n));
      zmq_msg_close(&m);
      return n >= 0;
    });
  }

  std::string ask(void* s, const std::string& text) {
    send(s, text);
    std::string reply;
    EXPECT_TRUE(receive(s, reply)) << text;
    return reply;
  }
};

// ---- [SECTION] The hub --------------------------------------------------------------------------

TEST_F(ApiHub, GridRepliesKeepTheClientsNumbers) {
  void* req = client(ZMQ_REQ, rep_endpoint());
  const std::string reply = ask(req, ping(41, 42));
  EXPECT_EQ(member(reply, "msg_type"), "Reply");
  EXPECT_EQ(member(reply, "msg_id"), "NetworkPing");
  EXPECT_EQ(member(reply, "msg_seq_num"), "41");
  EXPECT_EQ(member(reply, "msg_user_id"), "42");
  EXPECT_EQ(member(reply, "msg_result"), "true");
  EXPECT_EQ(member(reply, "NetworkTimestamp"), "5");
  // Pretty-printed for the External API.
  EXPECT_NE(reply.find("\n  \"msg_id\": \"NetworkPing\""), std::string::npos) << reply;
  EXPECT_EQ(api_num_pending(*api), 0u);
  EXPECT_EQ(ext->requests_received, ext->replies_sent);
}

TEST_F(ApiHub, BadTextsAreAnsweredAndTheServerGoesOn) {
  struct bad_t {
    const char* name;
    std::string text;
    const char* result;  // "fallback", or the reply's msg_result
  };
  const bad_t table[] = {
      {"not JSON", "not json", "fallback"},
      {"array root", "[1, 2]", "false"},
      {"string root", "\"NetworkPing\"", "fallback"},
      {"unknown message", "{\"msg_type\": \"Request\", \"msg_id\": \"NoSuchRequest\"}", "false"},
      {"unknown field inside a value", "{\"msg_id\": \"Shoot\", \"CameraInfo\": {\"NoSuchField\": 1}}", "fallback"},
      {"null member", "{\"msg_id\": \"NetworkPing\", \"NetworkTimestamp\": null}", "fallback"},
      {"invalid UTF-8", std::string("{\"msg_id\": \"Shoot\", \"PhotoOrigin\": \"\xC3\x28\"}"), "fallback"},
      {"zero bytes", "", "fallback"},
      // Keys of the client's own beside the fields are passed over.
      {"unknown top-level key", "{\"msg_id\": \"NetworkPing\", \"Mine\": 1, \"NetworkTimestamp\": 1}", "true"},
      {"no message id", "{\"msg_type\": \"Request\", \"msg_seq_num\": 3}", "false"},
      {"a reply, not a request", "{\"msg_type\": \"Reply\", \"msg_id\": \"SetConfig\"}", "false"},
  };
  void* req = client(ZMQ_REQ, rep_endpoint());
  unsigned seq = 1;
  for (const bad_t& c : table) {
    const std::string reply = ask(req, c.text);
    if (std::string(c.result) == "fallback")
      EXPECT_EQ(reply, k_fallback) << c.name;
    else
      EXPECT_EQ(member(reply, "msg_result"), c.result) << c.name << ": " << reply;
    const std::string answer = ask(req, ping(seq, 0));
    EXPECT_EQ(member(answer, "msg_seq_num"), std::to_string(seq)) << c.name;
    ++seq;
  }
  EXPECT_EQ(ext->requests_received, ext->replies_sent);
}

// A request that names no type or message is not sent on, and its reply
// keeps what the client matches replies by: its numbers and message name.
TEST_F(ApiHub, RefusedRequestsGetANackTheClientCanMatch) {
  struct refused_t {
    const char* name;
    std::string text;
    const char* msg_id;
    const char* seq_num;
    const char* user_id;
  };
  const refused_t table[] = {
      {"unknown message",
       "{\"msg_type\": \"Request\", \"msg_id\": \"Shooot\", \"msg_seq_num\": 17, "
       "\"msg_user_id\": 4}",
       "Shooot", "17", "4"},
      {"unknown type",
       "{\"msg_type\": \"Order\", \"msg_id\": \"NetworkPing\", \"msg_seq_num\": 18, "
       "\"msg_user_id\": 5, \"NetworkTimestamp\": 1}",
       "NetworkPing", "18", "5"},
      {"unknown message, numbers out of range", "{\"msg_id\": \"Nope\", \"msg_seq_num\": -1, \"msg_user_id\": 1.5}",
       "Nope", "0", "0"},
      {"array root", "[{\"msg_id\": \"Shoot\", \"msg_seq_num\": 19}]", "", "0", "0"},
      {"no message id", "{\"msg_type\": \"Request\", \"msg_seq_num\": 21, \"msg_user_id\": 6}", "0", "21", "6"},
      {"no message id, a field", "{\"msg_seq_num\": 22, \"CameraSelection\": \"All\"}", "0", "22", "0"},
      {"a message id that is no text", "{\"msg_id\": 5, \"msg_seq_num\": 23}", "0", "23", "0"},
  };
  void* req = client(ZMQ_REQ, rep_endpoint());
  for (const refused_t& c : table) {
    tltest::log_capture log;
    const std::string reply = ask(req, c.text);
    EXPECT_EQ(member(reply, "msg_type"), "Reply") << c.name;
    EXPECT_EQ(member(reply, "msg_id"), c.msg_id) << c.name << ": " << reply;
    EXPECT_EQ(member(reply, "msg_seq_num"), c.seq_num) << c.name;
    EXPECT_EQ(member(reply, "msg_user_id"), c.user_id) << c.name;
    EXPECT_EQ(member(reply, "msg_result"), "false") << c.name;
    EXPECT_TRUE(log.contains("received invalid API request")) << c.name;
    // Nothing reached the grid: the ping of the unknown type is not answered as one.
    EXPECT_EQ(member(reply, "NetworkTimestamp"), "<none>") << c.name;
  }
  EXPECT_EQ(api_num_pending(*api), 0u);
  EXPECT_EQ(ext->requests_received, ext->replies_sent);
}

TEST_F(ApiHub, SetConfigTakesOnlyTheClientSettingsWithFittingValues) {
  struct case_t {
    std::string key;
    std::string value;
    bool ok;
  };
  tl::dirname_scope resources;
  tl::dirname_set(resources, tl::STANDARDPATH_AppResource);
  const std::string res = tl::dirname_cstr(resources);
  const std::string data = tl::dirname_cstr(tl::get_datadir());
  const case_t table[] = {
      {"tl.resource_cache", "0", true},
      {"tl.resource_cache", "1000", true},
      {"tl.resource_cache", "1001", false},
      {"tl.resource_cache", "-1", false},
      {"tl.resource_cache", "5x", false},
      {"tl.resource_cache", " 5", false},
      {"tlcamera.cache_images", "true", true},
      {"tlcamera.cache_images", "false", true},
      {"tlcamera.cache_images", "yes", false},
      {"tlimage.max_texture_size", "8192", true},
      {"tlimage.max_texture_size", "0", false},
      {"tlvistrel.texture_agelimit", "10", true},
      {"tlvistrel.texture_loadlimit", "0", false},
      {"tlcamera.usb_transfer_size", "-1", true},
      {"tlcamera.usb_transfer_size", "-2", false},
      {"tlcamera.usb_transfer_size", "99999999999999999999", false},
      {"tlcamera.num_test_devices", "256", true},
      {"tlcamera.num_test_devices", "257", false},
      {"tlcamera.test_photo_path", res + "/samples", true},
      {"tlcamera.test_photo_path", data + "/mine", true},
      {"tlcamera.test_photo_path", data + "/../elsewhere", false},
      {"tlcamera.test_photo_path", "/etc", false},
      {"tlcamera.test_photo_path", "", false},
      {"tlcamera.grid_max_nodes", "1", false},
      {"no.such.key", "1", false},
  };
  void* req = client(ZMQ_REQ, rep_endpoint());
  tltest::log_capture log;
  for (const case_t& c : table) {
    const std::string before = config_value(c.key.c_str());
    const std::string reply = ask(req, setconfig(c.key, c.value));
    EXPECT_EQ(member(reply, "msg_result"), c.ok ? "true" : "false") << c.key << " = " << c.value;
    EXPECT_EQ(config_value(c.key.c_str()), c.ok ? c.value : before) << c.key << " = " << c.value;
  }
  EXPECT_TRUE(log.contains("refused config[no.such.key]")) << "refusals are Warnings";
  // The settings other threads read go back to harmless values.
  ask(req, setconfig("tlcamera.cache_images", "false"));
  ask(req, setconfig("tlcamera.num_test_devices", "0"));
}

TEST_F(ApiHub, RequestsOnTheWholeGridAreLoggedWithTheClientKind) {
  void* req = client(ZMQ_REQ, rep_endpoint());
  tltest::log_capture log;
  ask(req, "{\"msg_type\": \"Request\", \"msg_id\": \"Format\", \"CameraSelection\": \"All\"}");
  ask(req, "{\"msg_type\": \"Request\", \"msg_id\": \"SetOptions\", \"DownloadPath\": \"/tmp/x\"}");
  ask(req, ping(1, 1));
  EXPECT_TRUE(log.contains("External API client sent Format"));
  EXPECT_TRUE(log.contains("External API client sent SetOptions with DownloadPath"));
  EXPECT_FALSE(log.contains("client sent NetworkPing"));
}

// A long request (clients may send up to a mebibyte) is logged as its size
// and first bytes, in every line that shows what the client sent; a short
// one whole.
TEST_F(ApiHub, LongRequestsAreLoggedAsTheirSizeAndFirstBytes) {
  void* req = client(ZMQ_REQ, rep_endpoint());
  const std::string long_key(900000, 'k');
  const std::string refused = setconfig(long_key, "1");
  const std::string invalid = "not json " + std::string(900000, 'x');
  const std::string kept = setconfig("no.such.key", "short");
  tltest::log_capture log;
  for (const std::string& text : {refused, invalid, kept}) ask(req, text);
  const size_t bound = 4 * SETTINGSFILE_EXCERPT_BYTES + 256;  // escaped, with the header
  // The request lines of both and the refusal's key.
  size_t shown = 0;
  for (const std::string& line : log.lines()) {
    EXPECT_LE(line.size(), bound) << line.substr(0, 200);
    for (size_t size : {refused.size(), invalid.size(), long_key.size()})
      if (line.find(std::to_string(size) + " bytes") != std::string::npos) ++shown;
  }
  EXPECT_EQ(shown, 3u);
  EXPECT_TRUE(log.contains("received invalid API request"));
  EXPECT_TRUE(log.contains(kept)) << "a short request is shown whole";
}

TEST_F(ApiHub, EventsArePublishedAsOneFrameOfJson) {
  void* sub = client(ZMQ_SUB, "ipc://" + dir + "/pub");
  // A subscription reaches the publisher some time after connect: publish
  // until the first one arrives.
  std::string event;
  ASSERT_TRUE(tltest::eventually([&] {
    gridtask_relay_custom_text(*grid, tl::string_make("hello"));
    tick();
    zmq_msg_t m;
    zmq_msg_init(&m);
    const int n = zmq_msg_recv(&m, sub, ZMQ_DONTWAIT);
    if (n >= 0) {
      event.assign(static_cast<const char*>(zmq_msg_data(&m)), size_t(n));
      EXPECT_FALSE(zmq_msg_more(&m)) << "no topic frame";
    }
    zmq_msg_close(&m);
    return n >= 0;
  }));
  EXPECT_EQ(event.front(), '{');
  EXPECT_EQ(event.find('\n'), std::string::npos) << event;
  EXPECT_EQ(member(event, "msg_type"), "Event");
  EXPECT_EQ(member(event, "msg_id"), "RelayCustomText");
  EXPECT_EQ(member(event, "CustomText"), "hello");
  EXPECT_GT(ext->events_published, 0u);
}

TEST_F(ApiHub, LiveviewEventsReachThePublisherOnlyForALiveviewConsumer) {
  tl::gridcamera_t* camera = tl::grid_find_camera(*grid, tl::string_make("lv-camera"), true);
  ASSERT_NE(camera, nullptr);
  options->apiLiveviewConsumer = false;
  const uint32_t before = ext->events_published;
  gridtask_liveview_updated(*grid, camera);
  tick();
  EXPECT_EQ(ext->events_published, before);
  options->apiLiveviewConsumer = true;
  gridtask_liveview_updated(*grid, camera);
  tick();
  EXPECT_EQ(ext->events_published, before + 1);
}

// A script's side: APICommand requests to the hub's node, APIEvent events
// from it.
struct script_t {
  tl::msgnode_t node;
  std::vector<std::string> replies;  // JSONContent, or "<nack>"
  std::vector<std::string> events;
  static void handle(tl::msgnode_t&, const tl::msg_t* msg, void* user) {
    script_t& s = *static_cast<script_t*>(user);
    tl::string_scope json;
    const tl::msgdata_t* data = tl::msg_data(msg);
    const bool has = data && tl::msgdata_get(data, nullptr, PYTHONFIELD_JSONContent, json.get());
    const std::string text = has ? std::string(tl::string_cstr(json), tl::string_length(json)) : "";
    if (tl::msg_type(msg) == tl::MSGTYPE_Reply) s.replies.push_back(tl::msg_nack(msg) ? "<nack>" : text);
    if (tl::msg_type(msg) == tl::MSGTYPE_Event && tl::msg_id(msg) == PYTHONMSG_APIEvent) s.events.push_back(text);
  }
  script_t() {
    tl::msgnode_init(node);
    tl::msgnode_attach(node, handle, this);
  }
  ~script_t() {
    tl::msgnode_detach(node);
    tl::msgnode_term(node);
  }
  void ask(api_t& api, const std::string& json, bool with_content = true) {
    tl::msgbuilder_t b;
    tl::msgbuilder_init(b);
    tl::msgbuilder_lock(b);
    tl::msg_t* msg = nullptr;
    ASSERT_TRUE(tl::msgbuilder_begin(b, PYTHONMSG_APICommand, tl::MSGDATATYPE_Object));
    if (with_content) {
      ASSERT_TRUE(tl::msgbuilder_add(b, PYTHONFIELD_JSONContent, tl::string_make(json.c_str())));
    }
    ASSERT_TRUE(tl::msgbuilder_end(b, &msg));
    EXPECT_TRUE(tl::msgnode_sendrequest(node, tl::msgnode_id(*api_node(api)), 0, msg));
    tl::msgbuilder_unlock(b);
    tl::msgbuilder_term(b);
  }
};

TEST_F(ApiHub, ScriptsAskWithAPICommandAndHearAPIEvents) {
  script_t script;
  script.ask(*api, ping(5, 6));
  script.ask(*api, "not json");
  script.ask(*api, "", false);
  ASSERT_TRUE(tltest::eventually([&] {
    tick();
    return script.replies.size() == 3;
  }));
  // Answered in the order the work finished: the two refusals at once, the
  // ping when the grid replied.
  EXPECT_EQ(script.replies[0], "<nack>");
  EXPECT_EQ(script.replies[1], "<nack>");
  EXPECT_EQ(member(script.replies[2], "msg_seq_num"), "5") << script.replies[2];
  EXPECT_EQ(member(script.replies[2], "msg_result"), "true") << script.replies[2];

  ASSERT_TRUE(tl::msgnode_subscribe(script.node, tl::msgnode_id(*api_node(*api))));
  gridtask_relay_custom_text(*grid, tl::string_make("to scripts"));
  ASSERT_TRUE(tltest::eventually([&] {
    tick();
    return !script.events.empty();
  }));
  EXPECT_EQ(member(script.events[0], "CustomText"), "to scripts");
  tl::msgnode_unsubscribe(script.node, tl::msgnode_id(*api_node(*api)));
}

TEST_F(ApiHub, RunScriptSaysWhyNothingRuns) {
  tltest::log_capture log;
  api_runscript(*api, tl::string_make((dir + "/missing.py").c_str()));
  EXPECT_TRUE(log.contains("script file does not exist: "));
  // A closed hub hands nothing over.
  api_close(*api);
  tltest::write_file(dir + "/there.py", "print(1)\n");
  api_runscript(*api, tl::string_make((dir + "/there.py").c_str()));
  EXPECT_TRUE(log.contains("failed to start script execution"));
}

// ---- [SECTION] The External API's mends ---------------------------------------------------------

TEST_F(ApiHub, OffAndOnWithAPendingReplyServesAtOnceAndDropsTheLateReply) {
  void* old_client = client(ZMQ_REQ, rep_endpoint());
  send(old_client, ping(1, 0));
  // Read, forwarded, but its reply not yet pumped.
  ASSERT_TRUE(tltest::eventually([&] {
    externalapi_update(*ext);
    return ext->requests_received == 1;
  }));
  ASSERT_EQ(api_num_pending(*api), 1u);
  options->enableAPI = false;
  externalapi_check_status(*ext);
  EXPECT_FALSE(ext->open);
  options->enableAPI = true;
  externalapi_check_status(*ext);
  ASSERT_TRUE(ext->open);
  EXPECT_EQ(ext->requests_received, 0u);
  EXPECT_EQ(ext->replies_sent, 0u);

  tltest::log_capture log;
  void* fresh = client(ZMQ_REQ, rep_endpoint());
  send(fresh, ping(2, 0));
  // The late reply is pumped first and dropped; the fresh client gets its own.
  tl::msgchannel_pump(0, tl::TIMEUNIT_Zero);
  EXPECT_TRUE(log.contains("dropping External API reply to a request of an earlier server"));
  std::string reply;
  ASSERT_TRUE(receive(fresh, reply));
  EXPECT_EQ(member(reply, "msg_seq_num"), "2") << reply;
  EXPECT_EQ(ext->requests_received, 1u);
  EXPECT_EQ(ext->replies_sent, 1u);
}

TEST_F(ApiHub, EndpointChangeMovesTheServerAndItServesAtOnce) {
  void* old_client = client(ZMQ_REQ, rep_endpoint());
  send(old_client, ping(1, 0));
  ASSERT_TRUE(tltest::eventually([&] {
    externalapi_update(*ext);
    return ext->requests_received == 1;
  }));
  set_option(options->apiServerEndpoint, rep_endpoint("moved"));
  externalapi_check_status(*ext);
  EXPECT_EQ(tl::string_cstr(ext->server_endpoint), rep_endpoint("moved"));
  void* moved = client(ZMQ_REQ, rep_endpoint("moved"));
  const std::string reply = ask(moved, setconfig("tlcamera.cache_images", "false"));
  EXPECT_EQ(member(reply, "msg_result"), "true") << reply;
  EXPECT_EQ(ask(moved, ping(7, 0)).find("\"msg_seq_num\": 7") != std::string::npos, true);

  // An endpoint that cannot be bound leaves no server until it changes again.
  tltest::log_capture log;
  set_option(options->apiServerEndpoint, "tcp://256.0.0.1:1");
  externalapi_check_status(*ext);
  EXPECT_EQ(ext->server_socket, nullptr);
  EXPECT_TRUE(log.contains("failed to bind External API server socket"));
  EXPECT_TRUE(log.contains("not a loopback address"));
}

// A request that waits for the GRID holds up only its own client: another
// client is answered meanwhile, and one client's requests (a DEALER may send
// several) are answered in order, each under its own envelope.
TEST_F(ApiHub, AWaitingRequestHoldsUpOnlyItsOwnClient) {
  void* slow = client(ZMQ_REQ, rep_endpoint());
  send(slow, ping(1, 0));
  // Read and forwarded; its reply comes only when the messages are pumped.
  ASSERT_TRUE(tltest::eventually([&] {
    externalapi_update(*ext);
    return ext->requests_received == 1;
  }));
  void* other = client(ZMQ_REQ, rep_endpoint());
  send(other, setconfig("tlcamera.cache_images", "false"));
  std::string reply;
  ASSERT_TRUE(tltest::eventually([&] {
    externalapi_update(*ext);
    zmq_msg_t m;
    zmq_msg_init(&m);
    const int n = zmq_msg_recv(&m, other, ZMQ_DONTWAIT);
    if (n >= 0) reply.assign(static_cast<const char*>(zmq_msg_data(&m)), size_t(n));
    zmq_msg_close(&m);
    return n >= 0;
  })) << "answered while the first waits";
  EXPECT_EQ(member(reply, "msg_id"), "SetConfig") << reply;
  ASSERT_TRUE(receive(slow, reply));
  EXPECT_EQ(member(reply, "msg_seq_num"), "1") << reply;

  // A DEALER's two requests: the second is taken only once the first is answered.
  void* dealer = client(ZMQ_DEALER, rep_endpoint());
  for (const std::string& text : {ping(5, 0), ping(6, 0)}) {
    ASSERT_EQ(zmq_send(dealer, "", 0, ZMQ_SNDMORE), 0);
    send(dealer, text);
  }
  for (const char* seq : {"5", "6"}) {
    std::string empty;
    ASSERT_TRUE(receive(dealer, empty));
    EXPECT_TRUE(empty.empty()) << "the envelope's delimiter comes back first";
    ASSERT_TRUE(receive(dealer, reply, false));
    EXPECT_EQ(member(reply, "msg_seq_num"), seq) << reply;
  }
  EXPECT_EQ(ext->requests_received, ext->replies_sent);
  EXPECT_TRUE(tl::array_is_empty(ext->pending));
}

namespace {

std::string shoot(unsigned seq) {
  return "{\"msg_type\": \"Request\", \"msg_id\": \"Shoot\", \"msg_seq_num\": " + std::to_string(seq) +
         ", \"CameraSelection\": \"All\"}";
}
const char k_get_camera[] =
    "{\"msg_type\": \"Request\", \"msg_id\": \"GetCamera\", \"msg_seq_num\": 7, "
    "\"CameraSelection\": \"All\"}";

// A peer's wire that carries nothing: what is sent to it waits for ever.
bool swallow(tl::msgsocket_t&, const tl::msg_t*, void*) { return true; }

}  // namespace

// With a peer that never answers, Shoots wait for it. A question this
// computer answers alone is answered meanwhile, even with the cap full;
// a Shoot past the cap, or past its client's share of it, gets a negative
// reply, at once or in its client's turn; every client's replies come in
// the order it asked.
TEST_F(ApiHub, RequestsWaitingForAPeerHoldUpNoOtherClientAndTheCapIsShared) {
  int wire = 0;
  tl::gridnode_t* peer = tl::grid_find_node(*grid, tl::string_make("10.77.0.9"), true);
  ASSERT_NE(peer, nullptr);
  tl::gridnode_attach(*peer, tl::string_make("tcp://10.77.0.9:5555"), 0, swallow, nullptr, &wire);
  peer->status = tl::GRIDNODESTATUS_Ready;
  auto dealer_send = [&](void* d, const std::string& text) {
    ASSERT_EQ(zmq_send(d, "", 0, ZMQ_SNDMORE), 0);
    send(d, text);
  };
  auto waiting = [&] { return uint64_t(tl::array_size(peer->outstanding)); };

  // One client takes its share of the cap; one more of its own is refused,
  // to be answered in its turn.
  std::vector<void*> dealers;
  dealers.push_back(client(ZMQ_DEALER, rep_endpoint()));
  unsigned seq = 0;
  for (uint64_t i = 0; i < EXTERNALAPI_MAX_PENDING_PER_CLIENT; ++i) dealer_send(dealers[0], shoot(++seq));
  {
    tltest::log_capture log;
    dealer_send(dealers[0], shoot(1000));
    ASSERT_TRUE(tltest::eventually([&] {
      tick();
      return log.contains("External API request refused: 64 requests of its client wait already");
    }));
  }
  // Three more clients take theirs: the cap is full.
  while (dealers.size() < EXTERNALAPI_MAX_PENDING / EXTERNALAPI_MAX_PENDING_PER_CLIENT) {
    dealers.push_back(client(ZMQ_DEALER, rep_endpoint()));
    for (uint64_t i = 0; i < EXTERNALAPI_MAX_PENDING_PER_CLIENT; ++i) dealer_send(dealers.back(), shoot(++seq));
  }
  ASSERT_TRUE(tltest::eventually([&] {
    tick();
    return tl::array_size(ext->pending) == EXTERNALAPI_MAX_PENDING + 1;
  }));
  EXPECT_EQ(waiting(), uint64_t(dealers.size()))
      << "one Shoot of each client is with the peer, the rest wait their turn";

  // Another client's question is answered while they wait.
  void* other = client(ZMQ_REQ, rep_endpoint());
  std::string reply = ask(other, k_get_camera);
  EXPECT_EQ(member(reply, "msg_id"), "GetCamera") << reply;
  EXPECT_EQ(member(reply, "msg_result"), "true") << reply;

  // The cap is full: another client's Shoot is refused at once, and said so.
  {
    tltest::log_capture log;
    reply = ask(other, shoot(500));
    EXPECT_EQ(member(reply, "msg_id"), "Shoot") << reply;
    EXPECT_EQ(member(reply, "msg_seq_num"), "500") << reply;
    EXPECT_EQ(member(reply, "msg_result"), "false") << reply;
    EXPECT_TRUE(log.contains("External API request refused: 256 requests wait already"));
  }
  EXPECT_EQ(member(ask(other, k_get_camera), "msg_result"), "true") << "still answered with the cap full";

  // The peer goes: every Shoot is answered, each client's in its order,
  // the refused one last of its client's.
  tl::gridnode_detach(*peer);
  for (size_t d = 0; d < dealers.size(); ++d) {
    SCOPED_TRACE("client " + std::to_string(d));
    const uint64_t n = EXTERNALAPI_MAX_PENDING_PER_CLIENT + (d == 0 ? 1 : 0);
    for (uint64_t i = 0; i < n; ++i) {
      std::string empty;
      ASSERT_TRUE(receive(dealers[d], empty));
      ASSERT_TRUE(receive(dealers[d], reply, false));
      const bool last = d == 0 && i + 1 == n;
      const unsigned expected = last ? 1000u : unsigned(d * EXTERNALAPI_MAX_PENDING_PER_CLIENT + i + 1);
      ASSERT_EQ(member(reply, "msg_seq_num"), std::to_string(expected)) << reply;
      if (last) {
        EXPECT_EQ(member(reply, "msg_result"), "false") << reply;
      }
    }
  }
  EXPECT_TRUE(tltest::eventually([&] {
    tick();
    return tl::array_is_empty(ext->pending);
  }));
  EXPECT_EQ(ext->requests_received, ext->replies_sent);
}

int g_failures_left = 0;
int failing_send(void* socket, const void* bytes, size_t n, int flags) {
  if (g_failures_left > 0) {
    --g_failures_left;
    errno = EFSM;
    return -1;
  }
  return zmq_send(socket, bytes, n, flags);
}

TEST_F(ApiHub, AnUnsentReplyGoesAsTheFallback) {
  ext->send_fn = failing_send;
  void* req = client(ZMQ_REQ, rep_endpoint());
  g_failures_left = 1;
  EXPECT_EQ(ask(req, ping(1, 0)), k_fallback);
  EXPECT_EQ(ext->requests_received, ext->replies_sent);
  EXPECT_EQ(member(ask(req, ping(2, 0)), "msg_seq_num"), "2");
}

TEST_F(ApiHub, AReplyThatCannotGoAtAllRemakesTheServer) {
  ext->send_fn = failing_send;
  void* req = client(ZMQ_REQ, rep_endpoint());
  g_failures_left = 2;
  send(req, ping(1, 0));
  ASSERT_TRUE(tltest::eventually([&] {
    tick();
    return ext->sockets_remade == 1;
  }));
  // The counters are level again: the next client is served at once.
  EXPECT_EQ(ext->requests_received, ext->replies_sent);
  void* next = client(ZMQ_REQ, rep_endpoint());
  EXPECT_EQ(member(ask(next, ping(3, 0)), "msg_seq_num"), "3");
}

TEST_F(ApiHub, RequestsAreCappedAtOneMebibyte) {
  void* req = client(ZMQ_REQ, rep_endpoint());
  // Padding after the object keeps it valid JSON at exactly the cap.
  std::string at_cap = ping(1, 0);
  at_cap.resize(size_t(EXTERNALAPI_MAX_REQUEST_BYTES), ' ');
  EXPECT_EQ(member(ask(req, at_cap), "msg_seq_num"), "1");
  const uint32_t received = ext->requests_received;

  // One byte more and ZeroMQ drops the connection before we see it.
  void* big = client(ZMQ_REQ, rep_endpoint());
  send(big, at_cap + " ");
  void* next = client(ZMQ_REQ, rep_endpoint());
  EXPECT_EQ(member(ask(next, ping(2, 0)), "msg_seq_num"), "2");
  EXPECT_EQ(ext->requests_received, received + 1);
}

TEST_F(ApiHub, ClosingTheHubFirstStillAnswersThePendingRequest) {
  void* req = client(ZMQ_REQ, rep_endpoint());
  send(req, ping(9, 4));
  ASSERT_TRUE(tltest::eventually([&] {
    externalapi_update(*ext);
    return ext->requests_received == 1;
  }));
  tltest::log_capture log;
  // The shutdown order: the hub, then the sockets, then the context, which
  // waits out the reply socket's linger.
  api_close(*api);
  externalapi_close(*ext);
  zmqcontext_release();
  EXPECT_TRUE(log.contains("discarding 1 API requests"));
  std::string reply;
  ASSERT_TRUE(receive(req, reply, false));
  EXPECT_EQ(member(reply, "msg_result"), "false") << reply;
  EXPECT_EQ(member(reply, "msg_seq_num"), "9") << reply;
  EXPECT_EQ(member(reply, "msg_user_id"), "4") << reply;
}

// ---- [SECTION] The Lightroom link's request stream ----------------------------------------------

// A chunk as it is sent: a text, or a unit repeated until it is longer than
// `over` bytes and then `tail`. The long ones are made only by the test that
// sends them, not at every start of the test program.
struct chunk_t {
  chunk_t(const char* t) : text(t) {}
  chunk_t(const char* unit, size_t over_bytes, const char* tail_text = "")
      : text(unit), over(over_bytes), tail(tail_text) {}
  std::string make() const {
    if (over == 0) return text;
    std::string s;
    while (s.size() <= over) s += text;
    return s + tail;
  }
  const char* text;
  size_t over = 0;
  const char* tail = "";
};

struct split_case_t {
  const char* name;
  std::vector<chunk_t> chunks;
  std::vector<std::string> requests;  // in order, after the last chunk
};

void PrintTo(const split_case_t& c, std::ostream* os) { *os << c.name; }

class LinkSplit : public testing::TestWithParam<split_case_t> {};

TEST_P(LinkSplit, RequestsAreCutAtNewlinesAndClosingObjects) {
  lrplugin_t link;
  lrplugin_init(link);
  std::vector<std::string> got;
  tl::string_scope out;
  for (const chunk_t& piece : GetParam().chunks) {
    const std::string chunk = piece.make();
    lrplugin_receive_bytes(link, chunk.data(), chunk.size());
    bool oversized = false;
    while (lrplugin_next_request(link, out, oversized)) got.emplace_back(tl::string_cstr(out), tl::string_length(out));
    if (oversized) got.emplace_back("<oversized>");
  }
  EXPECT_EQ(got, GetParam().requests);
  lrplugin_term(link);
}

const chunk_t k_big("x", LRPLUGIN_MAX_REQUEST_BYTES + 9);
// More blanks than the cap, in one chunk and in several.
const chunk_t k_blanks(" ", LRPLUGIN_MAX_REQUEST_BYTES + 9);
const chunk_t k_blank_part(" ", LRPLUGIN_MAX_REQUEST_BYTES / 2 - 1);
const chunk_t k_blank_lines(" \t\r\n", LRPLUGIN_MAX_REQUEST_BYTES);

INSTANTIATE_TEST_SUITE_P(
    Table, LinkSplit,
    testing::Values(
        split_case_t{"OneChunkOneRequest", {"{\"a\": 1}"}, {"{\"a\": 1}"}},
        split_case_t{"TwoInOneChunk", {"{\"a\": 1}\n{\"b\": 2}\n"}, {"{\"a\": 1}", "{\"b\": 2}"}},
        split_case_t{"TwoBackToBack", {"{\"a\": 1}{\"b\": 2}"}, {"{\"a\": 1}", "{\"b\": 2}"}},
        split_case_t{"OneInTwoChunks", {"{\"a\": ", "1}"}, {"{\"a\": 1}"}},
        split_case_t{"BracesInStrings",
                     {"{\"a\": \"}{\\\"\", ", "\"b\": [1, {\"c\": 2}]}"},
                     {"{\"a\": \"}{\\\"\", \"b\": [1, {\"c\": 2}]}"}},
        split_case_t{"NewlineInsideAnObject", {"{\"a\":\n1}\n"}, {"{\"a\":\n1}"}},
        split_case_t{"BlankLinesSkipped", {"\n\r\n  {\"a\": 1}\r\n\n"}, {"{\"a\": 1}"}},
        split_case_t{"TextThatIsNoObject", {"not json\n", "also not"}, {"not json", "also not"}},
        split_case_t{
            "OversizedDroppedToItsNewline", {"{\"a\": \"", k_big, "\"}\n{\"b\": 2}"}, {"<oversized>", "{\"b\": 2}"}},
        split_case_t{
            "BlanksBeyondTheCapBeforeARequest", {k_blanks, "{\"a\": 1}\n{\"b\": 2}\n"}, {"{\"a\": 1}", "{\"b\": 2}"}},
        split_case_t{
            "BlanksOverSeveralChunks", {k_blank_part, k_blank_part, k_blank_part, "{\"a\": ", "1}\n"}, {"{\"a\": 1}"}},
        split_case_t{"BlanksAndARequestInOneChunk",
                     {chunk_t(" ", LRPLUGIN_MAX_REQUEST_BYTES + 9, "{\"a\": 1}\n")},
                     {"{\"a\": 1}"}},
        split_case_t{
            "BlankLinesBeyondTheCap", {"{\"a\": 1}", k_blank_lines, "{\"b\": 2}\n"}, {"{\"a\": 1}", "{\"b\": 2}"}}),
    [](const testing::TestParamInfo<split_case_t>& info) { return std::string(info.param.name); });

// ---- [SECTION] The Lightroom link's connections -------------------------------------------------

// A listening TCP socket on a free loopback port.
struct listener_t {
  int fd = -1;
  int port = 0;
  listener_t() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
  }
  ~listener_t() {
    if (fd >= 0) ::close(fd);
  }
  std::string endpoint() const { return "tcp://127.0.0.1:" + std::to_string(port); }
  int accept_one() const { return ::accept(fd, nullptr, nullptr); }
};

TEST_F(ApiHub, LinkConnectedFollowsTheRequestConnectionAcrossANewSocket) {
  listener_t requests, publisher, moved;
  set_option(options->lightroomServerEndpoint, requests.endpoint());
  set_option(options->lightroomPublisherEndpoint, publisher.endpoint());
  options->enableLightroomPlugin = true;
  lrplugin_check_status(*link);
  ASSERT_TRUE(link->open);
  const int pub_conn = publisher.accept_one();
  int req_conn = requests.accept_one();
  ASSERT_GE(req_conn, 0);
  ASSERT_TRUE(tltest::eventually([&] {
    tick();
    return lrplugin_is_connected(*link);
  }));
  EXPECT_EQ(config_value("tlcamera.cache_images"), "true");

  // A request on the request connection, its reply on the publisher one.
  const std::string request = setconfig("tl.resource_cache", "5") + "\n";
  ASSERT_EQ(::write(req_conn, request.data(), request.size()), ssize_t(request.size()));
  std::string line;
  ASSERT_TRUE(tltest::eventually([&] {
    tick();
    char buf[4096];
    const ssize_t n = ::recv(pub_conn, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) line.append(buf, size_t(n));
    return !line.empty() && line.back() == '\n';
  }));
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
  EXPECT_EQ(member(line, "msg_result"), "true") << line;

  // Events go the same way while connected, live view included.
  tl::gridcamera_t* camera = tl::grid_find_camera(*grid, tl::string_make("lr-camera"), true);
  ASSERT_NE(camera, nullptr);
  gridtask_liveview_updated(*grid, camera);
  line.clear();
  ASSERT_TRUE(tltest::eventually([&] {
    tick();
    char buf[4096];
    const ssize_t n = ::recv(pub_conn, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) line.append(buf, size_t(n));
    return !line.empty() && line.back() == '\n';
  }));
  EXPECT_EQ(member(line, "msg_type"), "Event") << line;
  EXPECT_EQ(member(line, "msg_id"), "LiveviewUpdated") << line;
  char none[16];
  EXPECT_LT(::recv(req_conn, none, sizeof none, MSG_DONTWAIT), 0) << "nothing on the request connection";

  // A new request socket: the old connection's state goes with it, and the
  // new connection's opening frame sets it again.
  set_option(options->lightroomServerEndpoint, moved.endpoint());
  lrplugin_check_status(*link);
  EXPECT_FALSE(lrplugin_is_connected(*link));
  EXPECT_EQ(config_value("tlcamera.cache_images"), "false");
  const int moved_conn = moved.accept_one();
  ASSERT_TRUE(tltest::eventually([&] {
    tick();
    return lrplugin_is_connected(*link);
  }));
  ::close(moved_conn);
  ASSERT_TRUE(tltest::eventually([&] {
    tick();
    return !lrplugin_is_connected(*link);
  }));
  EXPECT_EQ(config_value("tlcamera.cache_images"), "false");
  // Disconnected: no events for the plug-in.
  const uint32_t events = link->events_sent;
  gridtask_relay_custom_text(*grid, tl::string_make("unheard"));
  tick();
  EXPECT_EQ(link->events_sent, events);
  ::close(req_conn);
  ::close(pub_conn);
}

TEST_F(ApiHub, LinkRepliesThatCannotGoStillLetTheNextRequestIn) {
  listener_t requests;
  set_option(options->lightroomServerEndpoint, requests.endpoint());
  // Nothing listens for the replies.
  set_option(options->lightroomPublisherEndpoint, "tcp://127.0.0.1:1");
  options->enableLightroomPlugin = true;
  lrplugin_check_status(*link);
  const int conn = requests.accept_one();
  const std::string two = setconfig("tl.resource_cache", "5") + setconfig("tl.resource_cache", "6");
  ASSERT_EQ(::write(conn, two.data(), two.size()), ssize_t(two.size()));
  ASSERT_TRUE(tltest::eventually([&] {
    tick();
    return link->replies_sent == 2;
  }));
  EXPECT_EQ(link->requests_received, 2u);
  EXPECT_EQ(config_value("tl.resource_cache"), "6");
  ::close(conn);
}

TEST_F(ApiHub, LinkOffAndOnDropsTheReplyOfTheEarlierLink) {
  listener_t requests, publisher;
  set_option(options->lightroomServerEndpoint, requests.endpoint());
  set_option(options->lightroomPublisherEndpoint, publisher.endpoint());
  options->enableLightroomPlugin = true;
  lrplugin_check_status(*link);
  const int pub_conn = publisher.accept_one();
  const int conn = requests.accept_one();
  const std::string request = ping(1, 0) + "\n";
  ASSERT_EQ(::write(conn, request.data(), request.size()), ssize_t(request.size()));
  // Read and forwarded, its reply not yet pumped.
  ASSERT_TRUE(tltest::eventually([&] {
    lrplugin_update(*link);
    return link->requests_received == 1;
  }));
  ASSERT_EQ(api_num_pending(*api), 1u);
  options->enableLightroomPlugin = false;
  lrplugin_check_status(*link);
  options->enableLightroomPlugin = true;
  lrplugin_check_status(*link);
  ASSERT_TRUE(link->open);

  tltest::log_capture log;
  ASSERT_TRUE(tltest::eventually([&] {
    tl::msgchannel_pump(0, tl::TIMEUNIT_Zero);
    return api_num_pending(*api) == 0;
  }));
  EXPECT_TRUE(log.contains("dropping Lightroom plugin reply to a request from before the link was reopened"));
  EXPECT_EQ(link->replies_sent, 0u);
  ::close(conn);
  ::close(pub_conn);
}

}  // namespace

namespace {

TEST(LinkInstaller, ReplacesAnOlderCopyAndKeepsOtherFiles) {
  lrplugin_t link;
  lrplugin_init(link);
  tl::dirname_scope source, target, bundle;
  lrplugin_source_dir(source);
  lrplugin_target_dir(target);
  tl::dirname_set(bundle, tl::STANDARDPATH_AppBundle);
  const std::string from = tl::dirname_cstr(source);
  const std::string to = tl::dirname_cstr(target);
  ASSERT_NE(tltest::read_file(from + "/README.md"), "<missing>") << from;
  ASSERT_TRUE(tl::filesys_mkdir(target.get()));
  tltest::write_file(to + "/README.md", "an older copy");
  tltest::write_file(to + "/mine.txt", "the user's own");
  EXPECT_TRUE(lrplugin_install(link));
  EXPECT_EQ(tltest::read_file(to + "/README.md"), tltest::read_file(from + "/README.md"));
  EXPECT_EQ(tltest::read_file(to + "/mine.txt"), "the user's own");
  EXPECT_EQ(tltest::read_file(to + "/VL4Location.txt"), tl::dirname_cstr(bundle));
  // Again over itself: the same result.
  EXPECT_TRUE(lrplugin_install(link));
  EXPECT_EQ(tltest::read_file(to + "/VL4Location.txt"), tl::dirname_cstr(bundle));
  lrplugin_term(link);
}

}  // namespace
