// The script engine and the script thread: real scripts in the embedded
// interpreter on the real script thread, with a stand-in for the internal API
// hub on the test's thread that answers the scripts' JSON requests and
// publishes events to them.
//
// [SECTION] Harness
// [SECTION] Outcomes, output, parameters and argv
// [SECTION] Requests, replies and events
// [SECTION] Stopping
// [SECTION] The queue
// [SECTION] Declaration block
// [SECTION] Through the hub and the command line
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "appenums.h"
#include "logic.h"
#include "msgtest.h"
#include "python/pythoninterp.h"
#include "python/scriptthread.h"
#include "tl/core/context.h"
#include "tl/core/runtime.h"
#include "tl/core/thread.h"
#include "tltest.h"

// POSIX leaves the declaration of this variable to the program. cli_run_t walks it to hand a few
// variables on to its child process.
extern char** environ;

namespace {

using tltest::str;

// ---- [SECTION] Harness --------------------------------------------------------------------------

// A stand-in for the hub: answers APICommand requests by their text.
//   "refuse"      nack (the hub could not read the text)
//   "silent"      no answer yet
//   "emit": N     N APIEvent events {"n": i} first, then the answer
//   anything else an ack holding the reply text of the internal API (`reply`).
struct hub_t {
  // Attached with the address of this object as user data, so a hub_t must stay where it was built
  // until its destructor has detached the node.
  tl::msgnode_t node;
  // Filled before a request is sorted by its text, so refused and silent requests are counted too.
  std::vector<std::string> requests;
  // Copies of the "silent" requests, kept because their answer is given after the callback has
  // returned.
  std::vector<tltest::message_t> held;
  // The text sent with an ack. A test may replace it between two runs, as the shipped script's
  // test does for its rows.
  std::string reply =
      "{\n  \"msg_type\": \"Reply\",\n  \"msg_id\": \"SetConfig\",\n  \"msg_seq_num\": 7,\n"
      "  \"msg_user_id\": 3,\n  \"msg_result\": true\n}";

  hub_t() {
    tl::msgnode_init(node);
    tl::msgnode_attach(node, on_message, this);
  }
  // The held requests are answered first, while the node can still send. After that the node is
  // detached and terminated.
  ~hub_t() {
    for (tltest::message_t& m : held) tl::msgnode_sendnack(node, m.get(), nullptr);
    tl::msgnode_detach(node);
    tl::msgnode_term(node);
  }
  uint32_t id() const { return tl::msgnode_id(node); }
  // Numbers the events from 0, so a script can tell from "n" which ones it got and in what order.
  // With n = 0 nothing is sent.
  void publish(int n) {
    for (int i = 0; i < n; ++i) {
      tltest::object_message e(PYTHONMSG_APIEvent);
      tl::msgbuilder_add(e.value, PYTHONFIELD_JSONContent,
                         tltest::text("{\"msg_type\": \"Event\", \"n\": " + std::to_string(i) + "}").value);
      e.root();
      tl::msgnode_sendevent(node, e.msg);
    }
  }
  static void on_message(tl::msgnode_t& node, const tl::msg_t* msg, void* user) {
    hub_t& hub = *static_cast<hub_t*>(user);
    // Anything but a request needs no answer from the hub and is left alone.
    if (tl::msg_type(msg) != tl::MSGTYPE_Request) return;
    tltest::text json;
    tl::msgdata_get(tl::msg_data(msg), nullptr, PYTHONFIELD_JSONContent, json.value);
    const std::string text = str(json);
    hub.requests.push_back(text);
    // The tests on the text run in a fixed order: "refuse" wins over "silent", and both win over
    // "emit". They look anywhere in the text, so a script must not use these words by chance.
    if (text.find("refuse") != std::string::npos) {
      tl::msgnode_sendnack(node, msg, nullptr);
      return;
    }
    if (text.find("silent") != std::string::npos) {
      hub.held.push_back(tltest::copy_of(msg));
      return;
    }
    // The searched text is 8 characters long, so substr starts at the number. stoi stops at the
    // first character that is no digit: {"emit": 3} leaves "3}" and gives 3.
    const size_t emit = text.find("\"emit\": ");
    if (emit != std::string::npos) hub.publish(std::stoi(text.substr(emit + 8)));
    tltest::object_message reply(PYTHONMSG_APICommand);
    tl::msgbuilder_add(reply.value, PYTHONFIELD_JSONContent, tltest::text(hub.reply).value);
    reply.root();
    // Sent after the events, so a script that has read its reply can expect the events to have
    // been sent before it. The event tests call recv_reply first for this reason.
    tl::msgnode_sendack(node, msg, reply.msg);
  }
};

// What on_answer keeps of a reply: the user id the request was sent with, and whether it was
// refused.
struct answer_t {
  uint32_t user_id;
  bool nack;
};

// The script thread and the test's node that sends it RunScript requests.
class Scripts : public testing::Test {
 protected:
  // googletest runs this once before the first test of the suite, so this happens before SetUp
  // starts a script thread.
  static void SetUpTestSuite() {
    // Set up on the test's main thread, where the runtime also ends it.
    pythoninterp_t interp;
    pythoninterp_init(interp);
    pythoninterp_term(interp);
  }
  // The hub is a member and so already attached when this runs. Its id is passed to the script
  // thread, which is started last, when both nodes it talks to exist.
  void SetUp() override {
    dir_ = tltest::make_temp_dir("scripts");
    pythoninterp_init(interp_);
    ASSERT_TRUE(pythoninterp_is_ready(interp_));
    tl::msgnode_init(client_);
    tl::msgnode_attach(client_, on_answer, this);
    start(hub_.id());
  }
  // The thread is stopped before the client's node goes, as it may still be answering a request.
  // The resume is repeated here because stop_thread returns early when a test has ended the thread
  // itself.
  void TearDown() override {
    stop_thread();
    tl::msgnode_detach(client_);
    tl::msgnode_term(client_);
    pythoninterp_resume(interp_);
    pythoninterp_term(interp_);
  }
  // A hub id of 0 starts the thread without a hub. The node is set up on the test's thread and the
  // new thread gets its address, so both the node and args_ are members that outlive this call.
  void start(uint32_t hub) {
    tl::msgnode_init(script_node_);
    tl::thread_init(thread_);
    args_ = scriptthreadargs_t{&script_node_, hub};
    ASSERT_TRUE(tl::thread_run(thread_, tl::string_make("tl script"), pythonnode_thread, &args_));
    tl::msgnode_wait(script_node_, 0, tl::TIMEUNIT_Infinite);
    // Set only once the thread has started and the wait has returned. If the ASSERT_TRUE above
    // fails it returns from start with this still false, and stop_thread then does nothing.
    running_ = true;
  }
  // May be called twice: the second call finds running_ false. The order matters. The stop comes
  // first because a script in a busy loop would not end on its own, and the node is terminated
  // once its thread is gone.
  void stop_thread() {
    if (!running_) return;
    pythoninterp_stop(interp_);  // a script the test left running
    tltest::stop_workers({{&thread_, tl::msgnode_id(script_node_)}});
    tl::msgnode_term(script_node_);
    // Without this the stop would stay in force for the next thread, whose first request would be
    // nacked, as StopWhileIdleNacksTheNextRequestOnly shows for an idle thread.
    pythoninterp_resume(interp_);
    running_ = false;
  }
  // Appends in the order of arrival, so the index in answers_ is the order in which the requests
  // were answered, while user_id tells which request it was.
  static void on_answer(tl::msgnode_t&, const tl::msg_t* msg, void* user) {
    if (tl::msg_type(msg) != tl::MSGTYPE_Reply) return;
    static_cast<Scripts*>(user)->answers_.push_back({tl::msg_user_id(msg), tl::msg_nack(msg)});
  }

  std::string script(const std::string& name, const std::string& code) {
    const std::string path = dir_ + "/" + name;
    tltest::write_file(path, code);
    return path;
  }
  // Sends a RunScript request with user id `id`; an empty path leaves out
  // the Script field.
  void send(uint32_t id, const std::string& path, const std::vector<std::string>& argv = {},
            const std::vector<std::string>& locals = {}) {
    tltest::object_message m(PYTHONMSG_RunScript);
    if (!path.empty()) tl::msgbuilder_add(m.value, PYTHONFIELD_Script, tltest::text(path).value);
    if (!argv.empty()) tl::msgbuilder_add(m.value, PYTHONFIELD_Argv, strings(argv));
    if (!locals.empty()) tl::msgbuilder_add(m.value, PYTHONFIELD_Locals, strings(locals));
    m.root();
    // A failure here returns from send only and not from its caller, which then goes on to wait
    // for an answer that does not come.
    ASSERT_TRUE(tl::msgnode_sendrequest(client_, tl::msgnode_id(script_node_), id, m.msg));
  }
  // The array is static and refilled by each call, so a returned reference is good only until the
  // next call. Two results must not be held at the same time.
  static const tl::stringarray_t& strings(const std::vector<std::string>& v) {
    static tl::stringarray_scope sa;
    tl::stringarray_clear(sa);
    for (const std::string& s : v) tl::stringarray_append(sa, s.c_str());
    return sa;
  }
  // Pumps (serving the hub) until `n` answers came.
  bool wait_answers(size_t n) {
    // Counts the answers since the fixture was built, not the new ones. After one finished run,
    // the next answer is waited for with n = 2.
    return tltest::pump_until([&] { return answers_.size() >= n; });
  }
  // Runs one script to its end; true for an ack.
  bool run(const std::string& path, const std::vector<std::string>& argv = {},
           const std::vector<std::string>& locals = {}) {
    // The number of answers so far also gives the user id: the first run sends 1, the second 2.
    const size_t before = answers_.size();
    send(uint32_t(before + 1), path, argv, locals);
    // The false returned here looks like a nack to the caller, so the added failure keeps a test
    // that expects a nack from passing on a timeout.
    if (!wait_answers(before + 1)) {
      ADD_FAILURE() << "no answer for " << path;
      return false;
    }
    // Takes the newest answer as the one to this request. That holds only while no other request
    // is still waiting for its answer.
    return !answers_.back().nack;
  }
  // Pumps until the log holds the text.
  bool wait_log(const tltest::log_capture& log, const std::string& text) {
    // Pumps instead of just sleeping, so the hub can go on answering a script that sends requests
    // while the test waits for its output.
    return tltest::pump_until([&] { return log.contains(text); });
  }

  std::string dir_;
  // The script thread is not given this object, only its node and the hub's id. Still, a stop or
  // resume called on it acts on the script running there, so that state is shared beyond a single
  // pythoninterp_t.
  pythoninterp_t interp_{};
  hub_t hub_;
  tl::msgnode_t client_;
  tl::msgnode_t script_node_;
  tl::thread_t thread_;
  // The thread gets a pointer to this, so it is a member and not a local of start.
  scriptthreadargs_t args_{};
  bool running_ = false;
  std::vector<answer_t> answers_;
};

// The captured entry of the Script module at the level whose text is exactly `text`.
bool has_entry(const tltest::log_capture& log, const char* level, const std::string& text) {
  for (const std::string& l : log.lines()) {
    // The first "] " ends the head with module and level. Later ones belong to the text, so an
    // entry such as "[0, 1, 2] None" is still compared whole.
    const size_t close = l.find("] ");
    if (close == std::string::npos) continue;
    const std::string head = l.substr(0, close);
    // The module and level are looked for only in the head, so a script that prints "Error" does
    // not pass for an entry of that level. The text must match to its very end; nothing may follow
    // it.
    if (head.find("Script") != std::string::npos && head.find(level) != std::string::npos &&
        l.compare(close + 2, std::string::npos, text) == 0)
      return true;
  }
  return false;
}

// Counts entries, not matches: an entry that holds the text twice counts once. An entry may span
// several lines, as log.lines() gives a traceback as one string.
size_t count_entries(const tltest::log_capture& log, const std::string& part) {
  size_t n = 0;
  for (const std::string& l : log.lines())
    if (l.find(part) != std::string::npos) ++n;
  return n;
}

// ---- [SECTION] Outcomes, output, parameters and argv --------------------------------------------

TEST_F(Scripts, OutputIsLoggedByLines) {
  const std::string path = script("out.py",
                                  "print('first', end='')\n"
                                  "print(' second')\n"
                                  "import sys\n"
                                  "sys.stderr.write('bad\\nworse\\n')\n"
                                  "print('tail', end='')\n");
  tltest::log_capture log;
  EXPECT_TRUE(run(path));
  // The first print ends without a line end, so its text waits and is joined with the second
  // print's.
  EXPECT_TRUE(has_entry(log, "Info", "first second"));
  // One write with two lines gives one entry: the inner line end stays and the last one is
  // dropped.
  EXPECT_TRUE(has_entry(log, "Error", "bad\nworse"));
  // A line never ended is logged when the script ends.
  EXPECT_TRUE(has_entry(log, "Info", "tail"));
  EXPECT_TRUE(has_entry(log, "Info", "starting script: " + path));
  EXPECT_TRUE(has_entry(log, "Info", "script completed"));
}

TEST_F(Scripts, EndlessOutputWithoutLineEndsIsLoggedInBoundedPieces) {
  const std::string path =
      script("flood.py", "import apphooks\nfor i in range(200000):\n    apphooks.write_stdout('x')\n");
  tltest::log_capture log;
  EXPECT_TRUE(run(path));
  // Counts the entries that hold a full piece; the shorter rest does not count. Three full pieces
  // fit into 200000 characters only for a limit above 50000 and up to 66666, so a change of the
  // constant may need another loop count here.
  EXPECT_EQ(count_entries(log, std::string(PYTHONINTERP_MAX_PENDING_OUTPUT, 'x')), 3u);
}

TEST_F(Scripts, ParametersAreStrNames) {
  const std::string path = script("params.py",
                                  "assert isinstance(width, str)\n"
                                  "assert width == '640'\n"
                                  "print('area', int(width) * int(height))\n"
                                  "print(__name__, __file__ == '" +
                                      dir_ + "/params.py')\n");
  tltest::log_capture log;
  // The list is flat, name then value. The values reach the script as strings, so it converts them
  // itself: 640 * 480 = 307200. The last pair tries to replace __name__.
  EXPECT_TRUE(run(path, {}, {"width", "640", "height", "480", "__name__", "spoofed"}));
  EXPECT_TRUE(has_entry(log, "Info", "script parameter [width]: \"640\""));
  EXPECT_TRUE(has_entry(log, "Info", "area 307200"));
  // The module's own names win over a parameter of the same name.
  EXPECT_TRUE(has_entry(log, "Info", "__main__ True"));
}

TEST_F(Scripts, ArgvIsSetPerRun) {
  const std::string path = script("argv.py", "import sys\nprint(sys.argv)\n");
  tltest::log_capture log;
  EXPECT_TRUE(run(path, {"-x", "y z"}));
  // The logged index counts the given arguments from 0, while sys.argv has the path in front. So
  // "y z" is logged as argv[1] and is sys.argv[2] in the script.
  EXPECT_TRUE(has_entry(log, "Info", "script argv[1]: y z"));
  EXPECT_TRUE(has_entry(log, "Info", "['" + path + "', '-x', 'y z']"));
  // A run without arguments must see only its path. Arguments left in sys.argv from the run before
  // would show up here.
  EXPECT_TRUE(run(path));
  EXPECT_TRUE(has_entry(log, "Info", "['" + path + "']"));
}

// The request the script panel builds: the path, then its arguments and its
// parameters; empty lists and absent ones are the same to the script.
TEST_F(Scripts, SentRequestsCarryArgvAndLocals) {
  // globals().get gives None for a name that was not passed, so the script can print the missing
  // parameter instead of failing with a NameError.
  const std::string path = script("sent.py", "import sys\nprint('got', sys.argv[1:], globals().get('steps'))\n");
  tltest::log_capture log;
  tl::msgbuilder_t builder;
  tl::msgbuilder_init(builder);
  tl::stringarray_scope argv, locals, none;
  tl::stringarray_append(argv, "go");
  tl::stringarray_append(argv, "photo-key");
  tl::stringarray_append(locals, "steps");
  tl::stringarray_append(locals, "3");
  const uint32_t node = tl::msgnode_id(script_node_);
  ASSERT_TRUE(pythonscript_send(client_, builder, node, tltest::text(path), 7, &argv.get(), &locals.get()));
  ASSERT_TRUE(pythonscript_send(client_, builder, node, tltest::text(path), 8, &none.get(), &none.get()));
  ASSERT_TRUE(pythonscript_send(client_, builder, node, tltest::text(path), 9));
  // Node id 0 means that there is no script thread. Nothing is sent, so only three answers are
  // waited for below.
  EXPECT_FALSE(pythonscript_send(client_, builder, 0, tltest::text(path), 10)) << "no script thread";
  ASSERT_TRUE(wait_answers(3));
  for (const answer_t& a : answers_) EXPECT_FALSE(a.nack) << a.user_id;
  EXPECT_TRUE(has_entry(log, "Info", "got ['go', 'photo-key'] 3"));
  // Two entries: request 8 with empty lists and request 9 with none at all.
  EXPECT_EQ(count_entries(log, "got [] None"), 2u);
  tl::msgbuilder_term(builder);
}

TEST_F(Scripts, FunctionsSeeTopLevelNamesAndRunsShareNone) {
  // Python looks up a name used in a function in the globals, not in the names of the code that
  // called it. If the engine ran a script with separate globals and locals, LIMIT would land in
  // the locals and limit() would raise a NameError.
  const std::string first = script("first.py",
                                   "LIMIT = 5\n"
                                   "def limit():\n"
                                   "    return LIMIT\n"
                                   "print('limit', limit(), [limit() for _ in range(2)])\n");
  const std::string second = script("second.py", "print(LIMIT)\n");
  tltest::log_capture log;
  EXPECT_TRUE(run(first));
  EXPECT_TRUE(has_entry(log, "Info", "limit 5 [5, 5]"));
  // The name set by the first script must be gone, so the second one fails with a NameError and
  // its request is nacked.
  EXPECT_FALSE(run(second));
  EXPECT_TRUE(log.contains("NameError: name 'LIMIT' is not defined"));
}

struct outcome_case_t {
  // Serves as the googletest case name and as the script's file name, so it must be unique in the
  // table and made of letters, digits or underscores.
  const char* name;
  const char* code;
  // True for an ack. A script that calls sys.exit is nacked like a failed one, but logged as a
  // Warning and not as an Error.
  bool ok;
  const char* level;
  const char* entry;  // an entry that starts with this
};

class ScriptOutcome : public Scripts, public testing::WithParamInterface<outcome_case_t> {};

TEST_P(ScriptOutcome, Rule) {
  const outcome_case_t& c = GetParam();
  const std::string path = script(std::string(c.name) + ".py", c.code);
  tltest::log_capture log;
  EXPECT_EQ(run(path), c.ok);
  // has_entry wants the whole text, but a traceback's full text is long and names file paths. Here
  // it is enough that the entry begins with the given text.
  bool found = false;
  for (const std::string& l : log.lines())
    if (l.find(c.level) != std::string::npos && l.find(std::string("] ") + c.entry) != std::string::npos) found = true;
  EXPECT_TRUE(found) << c.entry;
  // The engine still runs scripts afterwards.
  EXPECT_TRUE(run(script("after.py", "print('after')\n")));
}

// The two wrong calls of hooks must raise an error in the script and leave the engine working. In
// HookDocs the single character written is two bytes long in UTF-8, and write_stdout returns 2,
// the count of bytes and not of characters.
const outcome_case_t k_outcomes[] = {
    {"Completed", "x = 1\n", true, "Info", "script completed"},
    {"SystemExit", "raise SystemExit(3)\n", false, "Warning", "script exited"},
    {"SysExit", "import sys\nsys.exit('bye')\n", false, "Warning", "script exited"},
    {"Exception", "def f():\n    raise ValueError('boom')\nf()\n", false, "Error",
     "script failed, reported error:\nTraceback (most recent call last):"},
    {"SyntaxError", "def (:\n", false, "Error", "script failed, reported error:\n"},
    {"WrongHookArguments", "import apphooks\napphooks.write_stdout(5)\n", false, "Error",
     "script failed, reported error:\n"},
    {"KeywordArguments", "import apphooks\napphooks.send_request(text='{}')\n", false, "Error",
     "script failed, reported error:\n"},
    // The system library stays on the path; the resource folder's scripts follow it.
    {"ModulePath",
     "import sys, encodings, json\nprint('path', sys.path[-1].endswith('/scripts'), 'encodings' in sys.modules)\n",
     true, "Info", "path True True"},
    {"HookDocs",
     "import apphooks\n"
     "print(apphooks.__doc__, '|', apphooks.recv_event.__doc__, '|', apphooks.check_status())\n"
     "assert apphooks.write_stdout('\\u00e9') == 2\n",
     true, "Info",
     "Module that provides output to application log | Receive event message from application API | True"},
};

INSTANTIATE_TEST_SUITE_P(Table, ScriptOutcome, testing::ValuesIn(k_outcomes),
                         [](const testing::TestParamInfo<outcome_case_t>& i) { return std::string(i.param.name); });

TEST_F(Scripts, ExceptionTracebackIsOneEntry) {
  const std::string path = script("raise.py", "raise KeyError('k')\n");
  tltest::log_capture log;
  EXPECT_FALSE(run(path));
  size_t n = 0;
  for (const std::string& l : log.lines())
    if (l.find("script failed, reported error:\nTraceback") != std::string::npos) {
      ++n;
      // The last line of the traceback must be in the same entry as its head. Were the text split
      // at line ends, the exception's name would be lost to a reader of that entry.
      EXPECT_NE(l.find("KeyError: 'k'"), std::string::npos) << l;
    }
  EXPECT_EQ(n, 1u);
}

TEST_F(Scripts, ScriptThreadsWriteDirectlyAndCannotUseTheOtherHooks) {
  // The worker collects one error per hook, so the script prints 4 only if all four calls raised
  // RuntimeError. errors[0] comes from recv_event, the first hook tried. The join makes sure the
  // list is complete before it is printed.
  const std::string path = script("threads.py",
                                  "import threading, apphooks\n"
                                  "errors = []\n"
                                  "def worker():\n"
                                  "    print('from the thread')\n"
                                  "    for hook in (apphooks.recv_event, apphooks.recv_reply, apphooks.check_status,\n"
                                  "                 lambda: apphooks.send_request('{}')):\n"
                                  "        try:\n"
                                  "            hook()\n"
                                  "        except RuntimeError as e:\n"
                                  "            errors.append(str(e))\n"
                                  "t = threading.Thread(target=worker)\n"
                                  "t.start()\n"
                                  "t.join()\n"
                                  "print(len(errors), errors[0])\n");
  tltest::log_capture log;
  EXPECT_TRUE(run(path));
  EXPECT_TRUE(has_entry(log, "Info", "from the thread"));
  EXPECT_TRUE(has_entry(log, "Info", "4 apphooks.recv_event is only available on the script's own thread"));
}

TEST_F(Scripts, UnreadableFileFailsWithoutRunning) {
  tltest::log_capture log;
  EXPECT_FALSE(run(dir_ + "/missing.py"));
  // The file is read before the start is announced, so a missing file gives a nack and no
  // "starting script" entry.
  EXPECT_FALSE(log.contains("starting script"));
}

// ---- [SECTION] Requests, replies and events -----------------------------------------------------

TEST_F(Scripts, RequestAndReplyWithTheHub) {
  // Covers the three results of recv_reply: None with nothing outstanding, the hub's text after an
  // ack, and a fixed failure reply after a nack. The script does not get an exception when the hub
  // refuses.
  const std::string path = script("request.py",
                                  "import apphooks, json\n"
                                  "assert apphooks.recv_reply() is None\n"  // nothing outstanding
                                  "apphooks.send_request(json.dumps({'msg_type': 'Request', 'msg_id': 'SetConfig',\n"
                                  "    'msg_seq_num': 7, 'msg_user_id': 3, 'ConfigKey': 'k', 'ConfigValue': 'v'}))\n"
                                  "r = json.loads(apphooks.recv_reply())\n"
                                  "print('reply', r['msg_id'], r['msg_seq_num'], r['msg_result'])\n"
                                  "apphooks.send_request('{\"refuse\": true}')\n"
                                  "print('refused', apphooks.recv_reply())\n");
  tltest::log_capture log;
  EXPECT_TRUE(run(path));
  EXPECT_TRUE(has_entry(log, "Info", "reply SetConfig 7 True"));
  EXPECT_TRUE(has_entry(
      log, "Info", "refused { \"msg_type\": \"Reply\", \"msg_id\": 0, \"msg_seq_num\": 0, \"msg_result\": false }"));
  // The refused request is counted as well, since the hub records a text before it decides on the
  // answer.
  ASSERT_EQ(hub_.requests.size(), 2u);
  EXPECT_NE(hub_.requests[0].find("\"ConfigKey\": \"k\""), std::string::npos);
}

TEST_F(Scripts, WithoutAHubARequestGetsTheFallbackAtOnce) {
  // SetUp has already started a thread with a hub, so it is ended and a new one started with hub
  // id 0.
  stop_thread();
  start(0);
  const std::string path = script("nohub.py",
                                  "import apphooks\n"
                                  "apphooks.send_request('{\"msg_id\": \"SetConfig\"}')\n"
                                  "print(apphooks.recv_reply())\n"
                                  "print(apphooks.recv_reply())\n");
  tltest::log_capture log;
  EXPECT_TRUE(run(path));
  EXPECT_TRUE(
      has_entry(log, "Info", "{ \"msg_type\": \"Reply\", \"msg_id\": 0, \"msg_seq_num\": 0, \"msg_result\": false }"));
  // The failure reply is handed out once. The second recv_reply finds nothing outstanding and
  // gives None.
  EXPECT_TRUE(has_entry(log, "Info", "None"));
}

TEST_F(Scripts, EventsArriveInOrderAndNoneWhenThereIsNone) {
  // The fourth recv_event shows that an empty queue gives None at once and does not wait. The
  // script reads its reply first, because the hub sends the events before the answer.
  const std::string path = script("events.py",
                                  "import apphooks, json\n"
                                  "assert apphooks.recv_event() is None\n"
                                  "apphooks.send_request('{\"emit\": 3}')\n"
                                  "apphooks.recv_reply()\n"
                                  "print([json.loads(apphooks.recv_event())['n'] for _ in range(3)],\n"
                                  "      apphooks.recv_event())\n");
  tltest::log_capture log;
  EXPECT_TRUE(run(path));
  EXPECT_TRUE(has_entry(log, "Info", "[0, 1, 2] None"));
}

TEST_F(Scripts, EventQueueKeepsTheNewestWithOneWarning) {
  // 100 more than the queue holds. The events are numbered from 0, so 0 to 99 are dropped, the
  // first one left is 100 and the last is sent - 1.
  const int sent = int(PYTHONINTERP_MAX_EVENTS) + 100;
  const std::string path = script("flood_events.py",
                                  "import apphooks, json\n"
                                  "apphooks.send_request('{\"emit\": " +
                                      std::to_string(sent) +
                                      "}')\n"
                                      "apphooks.recv_reply()\n"
                                      "n = []\n"
                                      "while True:\n"
                                      "    e = apphooks.recv_event()\n"
                                      "    if e is None: break\n"
                                      "    n.append(json.loads(e)['n'])\n"
                                      "print(len(n), n[0], n[-1])\n");
  tltest::log_capture log;
  EXPECT_TRUE(run(path));
  EXPECT_TRUE(has_entry(log, "Info", std::to_string(PYTHONINTERP_MAX_EVENTS) + " 100 " + std::to_string(sent - 1)));
  // A hundred events are dropped but one warning is logged, so a flood of events does not become a
  // flood of log entries.
  EXPECT_EQ(count_entries(log, "dropping the oldest"), 1u);
}

TEST_F(Scripts, EventsBetweenRunsAreNotKept) {
  // Published while no script runs. The script started afterwards must not see them.
  hub_.publish(5);
  const std::string path = script("late.py", "import apphooks\nprint('late', apphooks.recv_event())\n");
  tltest::log_capture log;
  EXPECT_TRUE(run(path));
  EXPECT_TRUE(has_entry(log, "Info", "late None"));
}

// ---- [SECTION] Stopping -------------------------------------------------------------------------

struct stop_case_t {
  const char* name;
  const char* code;  // prints "ready" once it is in its loop
};

class ScriptStop : public Scripts, public testing::WithParamInterface<stop_case_t> {};

TEST_P(ScriptStop, EndsTheScriptAndFailsItsRequest) {
  const std::string path = script(std::string(GetParam().name) + ".py", GetParam().code);
  tltest::log_capture log;
  // Uses send and not run, because run would wait for the end of a script that does not end by
  // itself.
  send(1, path);
  // The stop must hit a running script; before the start it would cancel the request instead. The
  // "] " in front ties the match to the start of an entry's text.
  ASSERT_TRUE(wait_log(log, "] ready"));
  pythoninterp_stop(interp_);
  ASSERT_TRUE(wait_answers(1));
  EXPECT_TRUE(answers_[0].nack);
  EXPECT_TRUE(has_entry(log, "Warning", "script stopped"));
  // A stop is reported as a Warning of its own and not as a failure with a traceback.
  EXPECT_FALSE(log.contains("script failed"));
  // The flag is cleared once the queue was cancelled: the next script runs.
  EXPECT_TRUE(tltest::eventually([&] { return !pythoninterp_is_stopped(interp_); }));
  EXPECT_TRUE(run(script("next.py", "print('next')\n")));
}

// Each row is a different place a stop has to reach. The sleeps would last an hour.
// SleepInALoopThatCatches swallows every Exception, so a stop raised as an ordinary one would be
// caught and the loop would go on. WaitingForAReply has its request held by the hub and then
// enters a busy loop, so ending the wait alone is not enough.
const stop_case_t k_stops[] = {
    {"PollingLoop", "import apphooks\nprint('ready')\nwhile apphooks.check_status():\n    pass\n"},
    {"BusyLoop", "print('ready')\nwhile True:\n    pass\n"},
    {"LongSleep", "import time\nprint('ready')\ntime.sleep(3600)\n"},
    {"SleepInALoopThatCatches",
     "import time\nprint('ready')\nwhile True:\n    try:\n        time.sleep(3600)\n    except Exception:\n        "
     "pass\n"},
    {"WaitingForAReply",
     "import apphooks\napphooks.send_request('{\"silent\": 1}')\nprint('ready')\n"
     "apphooks.recv_reply()\nwhile True:\n    pass\n"},
    {"EventPolling", "import apphooks\nprint('ready')\nwhile True:\n    apphooks.recv_event()\n"},
};

INSTANTIATE_TEST_SUITE_P(Table, ScriptStop, testing::ValuesIn(k_stops),
                         [](const testing::TestParamInfo<stop_case_t>& i) { return std::string(i.param.name); });

TEST_F(Scripts, EndOfMessagesEndsAPollingScript) {
  // This script ends by itself once check_status turns false, so it can still print "done" and its
  // request is acked.
  const std::string path = script("poll.py",
                                  "import apphooks, time\nprint('ready')\n"
                                  "while apphooks.check_status():\n    time.sleep(0.01)\nprint('done')\n");
  tltest::log_capture log;
  send(1, path);
  ASSERT_TRUE(wait_log(log, "] ready"));
  // The thread is ended directly and not through stop_thread, which would call pythoninterp_stop
  // first and interrupt the script.
  tltest::stop_workers({{&thread_, tl::msgnode_id(script_node_)}});
  tl::msgnode_term(script_node_);
  // Tells TearDown that the thread and its node are already gone, so they are not ended a second
  // time.
  running_ = false;
  EXPECT_TRUE(has_entry(log, "Info", "done"));
  // The thread sent its answer before it ended. The client's node still receives it, as it lives
  // on the test's thread.
  ASSERT_TRUE(wait_answers(1));
  EXPECT_FALSE(answers_[0].nack);
}

// ---- [SECTION] The queue ------------------------------------------------------------------------

TEST_F(Scripts, QueuedScriptsRunInOrderOneAfterAnother) {
  // Each script sees that the one before it has finished.
  const std::string a = script("a.py", "open('" + dir_ + "/a.done', 'w').close()\n");
  const std::string b = script(
      "b.py", "import os\nassert os.path.exists('" + dir_ + "/a.done')\nopen('" + dir_ + "/b.done', 'w').close()\n");
  const std::string c = script("c.py", "import os\nassert os.path.exists('" + dir_ + "/b.done')\n");
  send(1, a);
  send(2, b);
  send(3, c);
  ASSERT_TRUE(wait_answers(3));
  for (size_t i = 0; i < 3; ++i) {
    // The requests were sent with the ids 1, 2 and 3, so entry i must carry i + 1.
    EXPECT_EQ(answers_[i].user_id, i + 1);
    EXPECT_FALSE(answers_[i].nack);
  }
}

TEST_F(Scripts, StopDuringTheSecondOfThreeCancelsTheThird) {
  const std::string first = script("one.py", "print('one')\n");
  const std::string second = script("two.py", "print('ready')\nwhile True:\n    pass\n");
  const std::string third = script("three.py", "print('three ran')\n");
  tltest::log_capture log;
  send(1, first);
  send(2, second);
  send(3, third);
  // "ready" comes from the second script, so by now the first has finished. That is why it is
  // acked although a stop follows.
  ASSERT_TRUE(wait_log(log, "] ready"));
  pythoninterp_stop(interp_);
  ASSERT_TRUE(wait_answers(3));
  EXPECT_FALSE(answers_[0].nack);
  EXPECT_TRUE(answers_[1].nack);
  // A stop covers what is waiting in the queue too, not just the running script.
  EXPECT_TRUE(answers_[2].nack);
  EXPECT_FALSE(log.contains("three ran"));
  // The stop ends on the script thread's own time, as after an idle stop.
  EXPECT_TRUE(tltest::eventually([&] { return !pythoninterp_is_stopped(interp_); }));
  // The same file that was cancelled runs now, which shows that the cancelling does not outlast
  // the stop.
  EXPECT_TRUE(run(third));
}

TEST_F(Scripts, StopWhileIdleNacksTheNextRequestOnly) {
  const std::string path = script("idle.py", "print('idle ran')\n");
  tltest::log_capture log;
  pythoninterp_stop(interp_);
  // With no script running the stop stays set, and the next request is the one that meets it.
  EXPECT_TRUE(pythoninterp_is_stopped(interp_));
  EXPECT_FALSE(run(path));
  EXPECT_FALSE(log.contains("idle ran"));
  // The answer may arrive before the script thread clears the stop, so the flag is polled until it
  // drops. Checking it once here would depend on timing.
  EXPECT_TRUE(tltest::eventually([&] { return !pythoninterp_is_stopped(interp_); }));
  EXPECT_TRUE(run(path));
  EXPECT_TRUE(log.contains("idle ran"));
}

TEST_F(Scripts, MalformedRequestsAreNacked) {
  send(1, "");  // no Script
  ASSERT_TRUE(wait_answers(1));
  EXPECT_TRUE(answers_[0].nack);
  // A message of another type, without any fields. The script thread must refuse it and not leave
  // the sender without an answer.
  tltest::object_message other(PYTHONMSG_APICommand);
  other.root();
  ASSERT_TRUE(tl::msgnode_sendrequest(client_, tl::msgnode_id(script_node_), 2, other.msg));
  ASSERT_TRUE(wait_answers(2));
  EXPECT_TRUE(answers_[1].nack);
}

TEST_F(Scripts, EndOfMessagesNacksTheQueuedWithoutRunningThem) {
  // Polls check_status and ends by itself when the messages end, so its request is acked while the
  // two behind it are nacked unrun.
  const std::string first = script("first.py",
                                   "import apphooks, time\nprint('ready')\n"
                                   "while apphooks.check_status():\n    time.sleep(0.01)\n");
  const std::string queued = script("queued.py", "print('queued ran')\n");
  tltest::log_capture log;
  send(1, first);
  send(2, queued);
  send(3, queued);
  ASSERT_TRUE(wait_log(log, "] ready"));
  // All three requests must be answered although the thread ends, or their sender would wait in
  // vain. The thread is ended without pythoninterp_stop, so the nacks come from the end of
  // messages.
  tltest::stop_workers({{&thread_, tl::msgnode_id(script_node_)}});
  tl::msgnode_term(script_node_);
  running_ = false;
  ASSERT_TRUE(wait_answers(3));
  EXPECT_FALSE(answers_[0].nack);
  EXPECT_TRUE(answers_[1].nack);
  EXPECT_TRUE(answers_[2].nack);
  EXPECT_FALSE(log.contains("queued ran"));
}

// ---- [SECTION] Declaration block ----------------------------------------------------------------

struct docstring_case_t {
  const char* name;
  const char* text;
  // The expected text. It is empty both for a file without a block and for an empty block; the
  // call succeeds in either case.
  const char* block;
};

// Needs no script thread and no hub, as the block is read from the file without running the
// script.
class ScriptDocstring : public testing::TestWithParam<docstring_case_t> {};

TEST_P(ScriptDocstring, FirstToLastTripleQuote) {
  const std::string path = tltest::make_temp_dir(std::string("doc_") + GetParam().name) + "/s.py";
  tltest::write_file(path, GetParam().text);
  pythoninterp_t interp;
  pythoninterp_init(interp);
  // Filled beforehand, so the rows that expect an empty block also prove that the old text is
  // replaced.
  tltest::text out("stale");
  EXPECT_TRUE(pythoninterp_docstring(interp, tltest::text(path).value, out.value));
  EXPECT_EQ(str(out), GetParam().block);
  pythoninterp_term(interp);
}

// The block runs from behind the first triple quote to the last one, so in TwoBlocksSpanBoth the
// inner quotes and the code between belong to it. In FourQuotes the first triple quote starts at 0
// and the last at 1; they overlap, and the result is empty. Line ends are kept as they are in the
// file.
const docstring_case_t k_docstrings[] = {
    {"One", "\"\"\"\n{\"name\": \"x\"}\n\"\"\"\nprint(1)\n", "\n{\"name\": \"x\"}\n"},
    {"TwoBlocksSpanBoth", "\"\"\"a\"\"\"\nx = 1\n\"\"\"b\"\"\"\n", "a\"\"\"\nx = 1\n\"\"\"b"},
    {"CarriageReturns", "\"\"\"\r\nA\r\n\"\"\"", "\r\nA\r\n"},
    {"None", "print('no block')\n", ""},
    {"OnlyOneTripleQuote", "x = \"\"\"\n", ""},
    {"EmptyBetween", "\"\"\"\"\"\"", ""},
    {"FourQuotes", "\"\"\"\"", ""},
    {"OneCharacter", "\"\"\"x\"\"\"", "x"},
};

INSTANTIATE_TEST_SUITE_P(Table, ScriptDocstring, testing::ValuesIn(k_docstrings),
                         [](const testing::TestParamInfo<docstring_case_t>& i) { return std::string(i.param.name); });

TEST(ScriptDocstringFile, FiveMegabytes) {
  const std::string path = tltest::make_temp_dir("doc_big") + "/big.py";
  std::string text = "\"\"\"{\"name\": \"big\"}";
  // 5 << 20 is 5242880 characters of filling, so the closing quotes lie far behind the start of
  // the file.
  text.append(5u << 20, 'x');
  text += "\"\"\"\n";
  tltest::write_file(path, text);
  pythoninterp_t interp;
  pythoninterp_init(interp);
  tltest::text out;
  ASSERT_TRUE(pythoninterp_docstring(interp, tltest::text(path).value, out.value));
  // The 7 characters missing from the block are the three opening quotes, the three closing ones
  // and the line end behind them.
  EXPECT_EQ(tl::string_length(out), text.size() - 7);
  // The JSON text is 15 characters long, so the 16th is the first of the filling.
  EXPECT_EQ(str(out).substr(0, 16), "{\"name\": \"big\"}x");
  tltest::text missing;
  // False is kept for a file that cannot be read; a file without a block gives true and an empty
  // text.
  EXPECT_FALSE(pythoninterp_docstring(interp, tltest::text(path + ".missing").value, missing.value));
  pythoninterp_term(interp);
}

// A start that fails (here a library path without the standard modules) is
// logged and fails every run; the process goes on. In a fresh child process:
// the interpreter is set up once per process.
TEST(ScriptEngineDeathTest, FailedStartFailsRunsAndNeverEndsTheProcess) {
  // In this style googletest runs the test program anew for the child. A plain fork would inherit
  // an interpreter that the tests before may have set up already.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The search path is set before the first init, since the interpreter starts there. The child
  // reports through its exit code and its stderr, and both must match. _Exit ends it without
  // running exit handlers or destructors of statics.
  EXPECT_EXIT(
      {
        const std::string dir = tltest::make_temp_dir("python_broken");
        tltest::write_file(dir + "/s.py", "print('ran')\n");
        tltest::log_capture log;
        pythoninterp_set_search_path_for_test(dir.c_str());
        pythoninterp_t interp;
        pythoninterp_init(interp);
        tltest::text result;
        tl::stringarray_scope none;
        const bool ran = pythoninterp_run(interp, tltest::text(dir + "/s.py").value, none, none, result.value);
        const bool ok = !pythoninterp_is_ready(interp) && !ran && log.contains("failed to initialise python") &&
                        log.contains("python is not available, not running") && !log.contains("] ran");
        std::fprintf(stderr, ok ? "start failed cleanly\n" : "unexpected\n");
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "start failed cleanly");
}

// A thread a script left running would make the interpreter's finalisation
// wait for it for ever: the runtime's end skips it with a Warning instead.
TEST(ScriptEngineDeathTest, LiveScriptThreadSkipsFinalisation) {
  // The child must start without an interpreter here too, because it ends the whole runtime.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The event the left thread waits for is never set, so that thread is still alive when tl::term
  // runs. Reaching the line after tl::term is itself part of the test: a finalisation that waited
  // for the thread would hang there.
  EXPECT_EXIT(
      {
        const std::string dir = tltest::make_temp_dir("python_left_thread");
        tltest::write_file(dir + "/s.py",
                           "import threading\n"
                           "threading.Thread(target=threading.Event().wait).start()\n");
        tltest::log_capture log;
        pythoninterp_t interp;
        tltest::text result;
        tl::stringarray_scope none;
        // The script runs on this thread, then the runtime ends.
        pythoninterp_init(interp);
        const bool ran = pythoninterp_run(interp, tltest::text(dir + "/s.py").value, none, none, result.value);
        pythoninterp_term(interp);
        tl::term();
        const bool ok = ran && log.contains("1 script threads still running: the python interpreter is not finalised");
        std::fprintf(stderr, ok ? "finalisation skipped\n" : "unexpected\n");
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "finalisation skipped");
}

// The application logic's script thread: started once, and its end
// interrupts a script that never polls.
TEST(ScriptLogic, EndingTheWorkersInterruptsABusyScript) {
  const std::string dir = tltest::make_temp_dir("script_logic");
  tltest::write_file(dir + "/busy.py", "print('ready')\nwhile True:\n    pass\n");
  logic_t logic;
  logic_init(logic);
  // The first call starts the script thread. The second one, two lines below, must return the same
  // node and not start another thread.
  tl::msgnode_t* node = logic_pythonnode(logic);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(logic_pythonnode(logic), node);
  tl::msgnode_t client;
  tl::msgnode_init(client);
  std::vector<bool> nacks;
  tl::msgnode_attach(
      client,
      [](tl::msgnode_t&, const tl::msg_t* msg, void* user) {
        if (tl::msg_type(msg) == tl::MSGTYPE_Reply) static_cast<std::vector<bool>*>(user)->push_back(tl::msg_nack(msg));
      },
      &nacks);
  tltest::log_capture log;
  tltest::object_message m(PYTHONMSG_RunScript);
  tl::msgbuilder_add(m.value, PYTHONFIELD_Script, tltest::text(dir + "/busy.py").value);
  m.root();
  ASSERT_TRUE(tl::msgnode_sendrequest(client, tl::msgnode_id(*node), 1, m.msg));
  ASSERT_TRUE(tltest::eventually([&] { return log.contains("] ready"); }));
  // Returns with the thread ended, although the script neither polls nor ends. The two checks that
  // follow need no waiting for that reason.
  logic_stop_workers(logic);
  EXPECT_FALSE(tl::thread_is_running(logic.script_thread));
  EXPECT_TRUE(log.contains("script stopped"));
  // The nack was sent while the workers were ending, but it is delivered to the client only when
  // the test pumps.
  EXPECT_TRUE(tltest::pump_until([&] { return !nacks.empty(); }));
  EXPECT_EQ(nacks, std::vector<bool>{true});
  tl::msgnode_detach(client);
  tl::msgnode_term(client);
  logic_term(logic);
  // Ending the workers leaves the stop set. This fresh object did not run the script, yet it can
  // clear the stop, since the flag is not kept per object. Left set, it would nack the first
  // request of a later test in this process.
  pythoninterp_t interp;
  pythoninterp_init(interp);
  pythoninterp_resume(interp);
  pythoninterp_term(interp);
}

// ---- [SECTION] Through the hub and the command line ---------------------------------------------

TEST_F(Scripts, ShippedShootAllDeclaresItselfAndAsksForAShootOfAll) {
  const std::string path = std::string(TL_VISTREL4_RESOURCES) + "/scripts/shoot_all.py";
  tltest::text block;
  ASSERT_TRUE(pythoninterp_docstring(interp_, tltest::text(path).value, block.value));
  EXPECT_NE(str(block).find("\"name\": \"Shoot all\""), std::string::npos);
  tltest::log_capture log;
  EXPECT_TRUE(run(path));
  // One run asks exactly once, so the request checked below is the one for the shoot.
  ASSERT_EQ(hub_.requests.size(), 1u);
  EXPECT_NE(hub_.requests[0].find("\"msg_id\": \"Shoot\""), std::string::npos);
  EXPECT_NE(hub_.requests[0].find("\"CameraSelection\": \"All\""), std::string::npos);
  // The hub's default reply has a true result and names no cameras, so the line ends after "done".
  EXPECT_TRUE(has_entry(log, "Info", "shoot all: done"));

  // The reply's cameras that did not fire are named; a false reply fails the script.
  const struct {
    const char* reply;
    bool ok;
    // The whole text of the entry. The rows cover one camera and several, as the wording differs,
    // and a refusal without any list.
    const char* line;
  } rows[] = {
      {R"({"msg_result": true, "CameraKeys": ["Nikon|D850|31"]})", true,
       "shoot all: done, 1 camera did not fire: Nikon|D850|31"},
      {R"({"msg_result": false, "CameraKeys": ["Nikon|D850|1", "Nikon|D850|2"]})", false,
       "shoot all: refused, 2 cameras did not fire: Nikon|D850|1, Nikon|D850|2"},
      {R"({"msg_result": false})", false, "shoot all: refused"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reply);
    hub_.reply = row.reply;
    // A capture of its own for each row, so a line logged for the row before cannot satisfy the
    // check.
    tltest::log_capture more;
    EXPECT_EQ(run(path), row.ok);
    EXPECT_TRUE(has_entry(more, "Info", row.line));
  }
}

// `vistrel4 --cli -r <script>` with HOME in a temporary folder and its
// output in out.txt there.
struct cli_run_t {
  std::string home;
  std::string log_path;
  // 0 when the child could not be started. The tests check this before they call interrupt.
  pid_t pid = 0;

  cli_run_t(const char* name, const std::string& script, int cameras) {
    home = tltest::make_temp_dir(name);
    log_path = home + "/out.txt";
    const std::string path = home + "/script.py";
    tltest::write_file(path, script);
    // The environment is built from nothing, so settings of whoever runs the tests do not reach
    // the child. LC_ALL and TZ are fixed to make its output the same everywhere.
    std::vector<std::string> env = {"HOME=" + home, "VISTREL4_SIMULATED_CAMERAS=" + std::to_string(cameras), "LC_ALL=C",
                                    "TZ=UTC"};
    for (char** e = environ; *e; ++e) {
      const std::string s(*e);
      // rfind with position 0 can match only at the very start, so this tests for a prefix. Only
      // the sanitizers' options and PATH are passed on.
      if (s.rfind("ASAN_OPTIONS=", 0) == 0 || s.rfind("UBSAN_OPTIONS=", 0) == 0 || s.rfind("PATH=", 0) == 0)
        env.push_back(s);
    }
    // The pointers refer to the strings inside env, so env must be complete by now. A later
    // push_back could move the strings and leave these pointers dangling. The null pointer marks
    // the end of the list for posix_spawn.
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = TL_VISTREL4_EXE, cli = "--cli", r = "-r", p = path;
    char* argv[] = {exe.data(), cli.data(), r.data(), p.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The actions run in the order they were added: 1 is opened on the file first, then 2 becomes
    // a copy of it. The other way round stderr would keep the test's own output.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawn returns an error number and may leave pid with any value on failure, so it is
    // set back to 0 here.
    if (posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
  }

  // Reads the file anew on each call, so it can be polled while the child is still writing.
  std::string output() const { return tltest::read_file(log_path); }
  size_t count(const std::string& text) const {
    const std::string out = output();
    size_t n = 0;
    // Goes on one character behind each match, so overlapping matches count as well.
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) n += 1;
    return n;
  }
  // SIGINT, then the exit status.
  int interrupt() {
    kill(pid, SIGINT);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return status;
  }
};

// `vistrel4 --cli -r` with a script that never polls ends on SIGINT.
TEST(ScriptCommandLine, LoopThatNeverPollsEndsOnSigint) {
  cli_run_t run("cli_script_home", "print('looping')\nwhile True:\n    pass\n", 0);
  // Must come before interrupt: kill with a pid of 0 would send SIGINT to the whole process group,
  // the test program included.
  ASSERT_NE(run.pid, 0);
  // The result is kept and asserted further down. An assert that returned from here would leave
  // the child looping with nobody to end it.
  const bool started = tltest::eventually([&] { return run.count("looping") > 0; });
  const int status = run.interrupt();
  const std::string out = run.output();
  ASSERT_TRUE(started) << out;
  // A child killed by the signal would not count as exited. It has to handle SIGINT, stop the
  // script and end with status 0.
  EXPECT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_NE(out.find("script stopped"), std::string::npos) << out;
}

// `vistrel4 --cli -r` with the shipped script fires the simulated cameras
// from inside, through the hub and the GRID, and their photos are saved.
TEST(ScriptCommandLine, ShippedShootAllFiresTheSimulatedCameras) {
  const std::string shoot_all = std::string(TL_VISTREL4_RESOURCES) + "/scripts/shoot_all.py";
  // The script starts with the first tick, maybe before the cameras connect:
  // it asks the GRID until both are Ready, then runs the shipped script.
  cli_run_t run("cli_shoot_all_home",
                "import json, runpy, time\n"
                "import apphooks\n"
                "def ready():\n"
                "    apphooks.send_request(json.dumps({'msg_type': 'Request', 'msg_id': 'GetCamera',\n"
                "                                      'msg_seq_num': 1, 'msg_user_id': 0,\n"
                "                                      'CameraSelection': 'All'}))\n"
                "    reply = apphooks.recv_reply()\n"
                "    if reply is None:\n"
                "        raise SystemExit(1)\n"
                "    cameras = json.loads(reply).get('CameraInfo', [])\n"
                "    return sum(1 for c in cameras if c.get('CameraStatus') == 'Ready')\n"
                "while ready() < 2:\n"
                "    time.sleep(0.05)\n"
                "runpy.run_path('" +
                    shoot_all + "', run_name='__main__')\n",
                2);
  ASSERT_NE(run.pid, 0);
  // Matches "done" and "refused" alike, so a refused shoot ends the wait at once and is reported
  // with the output.
  const bool answered = tltest::eventually([&] { return run.count("shoot all: ") > 0; });
  // The photos are waited for only if the shoot was answered and done, as the wait would be in
  // vain otherwise. Two cameras are simulated, so at least two saved photos are expected.
  const bool fired =
      answered && run.count("shoot all: done") == 1 && tltest::eventually([&] { return run.count(" saved: ") >= 2; });
  // Ends the child before the first assert on its results, so a failed check does not leave it
  // running.
  const int status = run.interrupt();
  const std::string out = run.output();
  ASSERT_TRUE(answered) << out;
  EXPECT_TRUE(fired) << out;
  EXPECT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
}

}  // namespace
