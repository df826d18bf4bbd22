// JSON form of messages: exact text, round trips per data type, refused input.
//
// [SECTION] Names and fixture
// [SECTION] Exact text
// [SECTION] Round trips
// [SECTION] Header defaults and accepted forms
// [SECTION] Refused JSON
// [SECTION] Messages without a JSON form
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "msgtest.h"
#include "tl/core/json.h"
#include "tl/core/msg.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/msgjson.h"
#include "tl/core/msgname.h"
#include "tltest.h"

using namespace tl;

// ---- [SECTION] Names and fixture ----------------------------------------------------------------

namespace {

// JSON carries names where the message carries numbers, so this id works in both directions only
// because register_names ties it to "JtRequest". The number itself is refused as a "msg_id" in
// JSON.
constexpr uint16_t ID_Request = 32100;
// Values run on from F_Str, so F_U32 is 32111 and F_Str2 is 32121. A name hints at the usual
// content but does not bind a type: the number tests put U32 and S64 values under F_F32.
enum : uint16_t {
  F_Str = 32110,
  F_U32,
  F_Bool,
  F_S32,
  F_S64,
  F_U64,
  F_F32,
  F_List,
  F_Raw,
  F_Obj,
  F_Arr,
  F_Str2,
  F_Unnamed = 32199,  // never registered
};

// The names must match the keys spelled out in the expected texts below. A field added to the enum
// needs a row here too, since a message holding an unnamed field is written as the empty text.
void register_names() {
  msgid_register(ID_Request, string_make("JtRequest"));
  const struct {
    uint16_t id;
    const char* name;
  } fields[] = {{F_Str, "jt_str"}, {F_U32, "jt_u32"}, {F_Bool, "jt_bool"}, {F_S32, "jt_s32"},
                {F_S64, "jt_s64"}, {F_U64, "jt_u64"}, {F_F32, "jt_f32"},   {F_List, "jt_list"},
                {F_Raw, "jt_raw"}, {F_Obj, "jt_obj"}, {F_Arr, "jt_arr"},   {F_Str2, "jt_str2"}};
  for (const auto& f : fields) msgfield_register(f.id, string_make(f.name));
}

using fill_t = std::function<void(msgbuilder_t&)>;

// A message builder and a JSON builder, each in its lock cycle.
class MsgJson : public ::testing::Test {
 protected:
  // Registration happens once for the suite, ahead of the per-test SetUp, so each test finds the
  // names in place.
  static void SetUpTestSuite() { register_names(); }

  void SetUp() override {
    msgbuilder_init(out_);
    msgbuilder_init(in_);
    jsonbuilder_init(jb_);
    json_init(doc_);
    // The locks come after all the inits, and TearDown undoes both in reverse order. Test bodies
    // therefore start with the three builders inside an open cycle.
    msgbuilder_lock(out_);
    msgbuilder_lock(in_);
    jsonbuilder_lock(jb_);
  }
  void TearDown() override {
    jsonbuilder_unlock(jb_);
    msgbuilder_unlock(in_);
    msgbuilder_unlock(out_);
    json_term(doc_);
    jsonbuilder_term(jb_);
    msgbuilder_term(in_);
    msgbuilder_term(out_);
  }

  // Starts a new cycle on every builder, so one test can convert many times.
  void relock() {
    // A message from build or from_json belongs to the cycle it was made in. Tests fetch a new one
    // after this call and do not go on using the old pointer.
    TearDownLocks();
    msgbuilder_lock(out_);
    msgbuilder_lock(in_);
    jsonbuilder_lock(jb_);
  }
  void TearDownLocks() {
    jsonbuilder_unlock(jb_);
    msgbuilder_unlock(in_);
    msgbuilder_unlock(out_);
  }

  // Opens and closes the root Object around fill. A fill must close each block it begins, or the
  // end call here would close that block in place of the root.
  msg_t* build(const fill_t& fill, msgtype_t type = MSGTYPE_Request) {
    EXPECT_TRUE(msgbuilder_begin(out_, ID_Request, MSGDATATYPE_Object));
    // The checks in this method are EXPECT because ASSERT needs a function that returns void. A
    // failure is thus recorded while the method still runs on to its return.
    fill(out_);
    msg_t* msg = nullptr;
    EXPECT_TRUE(msgbuilder_end(out_, &msg));
    // The type is written straight into the finished header, because msgbuilder_begin takes an id
    // and a data type but no message type. Tests set the sequence number, user id and flags the
    // same way.
    if (msg) msg->msg_type = uint32_t(type);
    return msg;
  }

  // One text per cycle of the JSON builder.
  std::string to_json(const msg_t* msg, bool pretty = true) {
    // The builder is already locked by SetUp or relock, so the old cycle is closed before a new
    // one opens. This lets a test convert twice without relock, as the round trip does for its
    // first and second text.
    jsonbuilder_unlock(jb_);
    jsonbuilder_lock(jb_);
    const string_t& text = jsonbuilder_convert(jb_, msg, pretty);
    // The result is a copy, so it outlives the builder's next cycle and can be compared with a
    // later text.
    return std::string(string_cstr(text), string_length(text));
  }

  // Parses and converts; null when either step fails.
  msg_t* from_json(const std::string& text) {
    // Null does not tell a parse failure from a refused conversion. Tests of refused input
    // therefore also look for the reason in the log.
    if (!json_load(doc_, string_make(text.c_str(), text.size()))) return nullptr;
    return msgbuilder_convert(in_, doc_);
  }

  // Two message builders are needed because the round trip compares the built message with the
  // converted one while both are alive: build uses out_, from_json uses in_.
  msgbuilder_t out_;
  msgbuilder_t in_;
  jsonbuilder_t jb_;
  json_t doc_;
};

void add_str(msgbuilder_t& b, uint16_t field, const char* text) { msgbuilder_add(b, field, string_make(text)); }

}  // namespace

// ---- [SECTION] Exact text -----------------------------------------------------------------------

TEST_F(MsgJson, ExactTextOfASmallMessage) {
  msg_t* msg = build([](msgbuilder_t& b) {
    add_str(b, F_Str, "x");
    msgbuilder_add(b, F_U32, 2u);
  });
  msg->seq_num = 7;
  msg->user_id = 3;
  // The five header keys come first in a fixed order, then the fields in the order they were
  // added. "msg_result" is true because the Nack flag is not set.
  EXPECT_EQ(to_json(msg),
            "{\n"
            "  \"msg_type\": \"Request\",\n"
            "  \"msg_id\": \"JtRequest\",\n"
            "  \"msg_seq_num\": 7,\n"
            "  \"msg_user_id\": 3,\n"
            "  \"msg_result\": true,\n"
            "  \"jt_str\": \"x\",\n"
            "  \"jt_u32\": 2\n"
            "}");
  relock();
  msg = build([](msgbuilder_t& b) {
    add_str(b, F_Str, "x");
    msgbuilder_add(b, F_U32, 2u);
  });
  // The flag appears inverted in JSON: Nack set gives "msg_result": false, and reading false sets
  // Nack again.
  msg->flags |= MSGFLAG_Nack;
  // The compact form puts one space where the pretty form has a line break and its indent.
  const std::string compact = to_json(msg, false);
  EXPECT_EQ(compact,
            "{ \"msg_type\": \"Request\", \"msg_id\": \"JtRequest\", \"msg_seq_num\": 0, \"msg_user_id\": 0, "
            "\"msg_result\": false, \"jt_str\": \"x\", \"jt_u32\": 2 }");
  msg_t* back = from_json(compact);
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(msg_nack(back));
  EXPECT_TRUE(msg_validate(back));
}

// Unsigned 64-bit values stay unsigned, floats take the digits they need, and
// nested blocks indent by two spaces per level.
TEST_F(MsgJson, ExactTextOfWideValuesAndNesting) {
  msg_t* msg = build([](msgbuilder_t& b) {
    msgbuilder_add(b, F_U64, 18446744073709551615ull);
    msgbuilder_add(b, F_F32, 0.1f);
    // The same field may occur repeatedly. The occurrences are written one after the other under
    // the same key, not merged or replaced.
    msgbuilder_add(b, F_F32, 1.0000001f);
    msgbuilder_add(b, F_F32, 10.0152025f);
    msgbuilder_add(b, F_F32, 1e30f);
    // Infinity has no JSON number, so null is written. A null field is refused on reading, which
    // is why this value is checked as text here and is absent from the round trips.
    msgbuilder_add(b, F_F32, std::numeric_limits<float>::infinity());
    msgbuilder_begin(b, F_Obj, MSGDATATYPE_Object);
    stringarray_t sa;
    stringarray_init(sa);
    stringarray_append(sa, "a");
    stringarray_append(sa, "b");
    msgbuilder_add(b, F_List, sa);
    // The array is released before the message is converted, yet "a" and "b" are expected in the
    // text, so the message must not depend on sa after the add.
    stringarray_term(sa);
    msgbuilder_begin(b, F_Arr, MSGDATATYPE_Array);
    // Array elements have no name. They are added with field 0, and no key is written for them.
    msgbuilder_add(b, 0, 1.5f);
    msgbuilder_add(b, 0, -1);
    // Inner blocks end with a null result pointer, as only the end of the root hands out the
    // message. This call closes the Array, the next one the Object around it.
    msgbuilder_end(b, nullptr);
    msgbuilder_end(b, nullptr);
  });
  EXPECT_EQ(to_json(msg),
            "{\n"
            "  \"msg_type\": \"Request\",\n"
            "  \"msg_id\": \"JtRequest\",\n"
            "  \"msg_seq_num\": 0,\n"
            "  \"msg_user_id\": 0,\n"
            "  \"msg_result\": true,\n"
            "  \"jt_u64\": 18446744073709551615,\n"
            "  \"jt_f32\": 0.1,\n"
            "  \"jt_f32\": 1.0000001,\n"
            "  \"jt_f32\": 10.0152025,\n"
            "  \"jt_f32\": 1e+30,\n"
            "  \"jt_f32\": null,\n"
            "  \"jt_obj\": {\n"
            "    \"jt_list\": [\n"
            "      \"a\",\n"
            "      \"b\"\n"
            "    ],\n"
            "    \"jt_arr\": [\n"
            "      1.5,\n"
            "      -1\n"
            "    ]\n"
            "  }\n"
            "}");
}

// ---- [SECTION] Round trips ----------------------------------------------------------------------

struct roundtrip_case {
  const char* what;
  fill_t fill;
  msgdatatype_t back;  // the field's type after the round trip
};

// Message to JSON to message and to JSON again: the texts are equal (so every
// value survived exactly) and the field comes back as the JSON kinds decide.
TEST_F(MsgJson, RoundTripKeepsEveryValue) {
  const uint8_t raw[] = {1, 2, 3};
  // JSON keeps no integer width, so the value picks the type on return: 0 to 4294967295 gives U32,
  // other integers give S64. An S32 of 5 comes back as U32, and the float 2.0 is written as 2 and
  // does so too. The 64-bit rows stop one short of the signed limits, because the limits
  // themselves are refused.
  const roundtrip_case cases[] = {
      {"bool true", [](msgbuilder_t& b) { msgbuilder_add(b, F_Bool, true); }, MSGDATATYPE_Bool},
      {"bool false", [](msgbuilder_t& b) { msgbuilder_add(b, F_Bool, false); }, MSGDATATYPE_Bool},
      {"s32 min", [](msgbuilder_t& b) { msgbuilder_add(b, F_S32, INT32_MIN); }, MSGDATATYPE_S64},
      {"s32 positive", [](msgbuilder_t& b) { msgbuilder_add(b, F_S32, 5); }, MSGDATATYPE_U32},
      {"u32 max", [](msgbuilder_t& b) { msgbuilder_add(b, F_U32, UINT32_MAX); }, MSGDATATYPE_U32},
      {"s64 low", [](msgbuilder_t& b) { msgbuilder_add(b, F_S64, -9223372036854775807ll); }, MSGDATATYPE_S64},
      {"s64 high", [](msgbuilder_t& b) { msgbuilder_add(b, F_S64, 9223372036854775806ll); }, MSGDATATYPE_S64},
      {"u64 wide", [](msgbuilder_t& b) { msgbuilder_add(b, F_U64, 9223372036854775806ull); }, MSGDATATYPE_S64},
      {"f32 tenth", [](msgbuilder_t& b) { msgbuilder_add(b, F_F32, 0.1f); }, MSGDATATYPE_F32},
      {"f32 nine digits", [](msgbuilder_t& b) { msgbuilder_add(b, F_F32, 10.0152025f); }, MSGDATATYPE_F32},
      {"f32 max", [](msgbuilder_t& b) { msgbuilder_add(b, F_F32, FLT_MAX); }, MSGDATATYPE_F32},
      {"f32 -max", [](msgbuilder_t& b) { msgbuilder_add(b, F_F32, -FLT_MAX); }, MSGDATATYPE_F32},
      {"f32 min normal", [](msgbuilder_t& b) { msgbuilder_add(b, F_F32, FLT_MIN); }, MSGDATATYPE_F32},
      {"f32 denormal", [](msgbuilder_t& b) { msgbuilder_add(b, F_F32, 1e-45f); }, MSGDATATYPE_F32},
      {"f32 1e30", [](msgbuilder_t& b) { msgbuilder_add(b, F_F32, 1e30f); }, MSGDATATYPE_F32},
      {"f32 whole", [](msgbuilder_t& b) { msgbuilder_add(b, F_F32, 2.0f); }, MSGDATATYPE_U32},
      {"str escapes", [](msgbuilder_t& b) { add_str(b, F_Str, "q\"\\/\n\t\x01 \xC3\xA9 \xE2\x98\x83"); },
       MSGDATATYPE_Str},
      {"str empty", [](msgbuilder_t& b) { add_str(b, F_Str, ""); }, MSGDATATYPE_Str},
      {"astr",
       [](msgbuilder_t& b) {
         stringarray_scope sa;
         stringarray_append(sa, "a");
         // An empty text between two others must stay an element of its own, so that the list
         // still has three entries.
         stringarray_append(sa, "");
         stringarray_append(sa, "b c");
         msgbuilder_add(b, F_List, sa);
       },
       MSGDATATYPE_AStr},
      {"astr empty",
       [](msgbuilder_t& b) {
         // A list without elements has nothing to show their kind, and it is still expected back
         // as AStr rather than Array.
         stringarray_scope sa;
         msgbuilder_add(b, F_List, sa);
       },
       MSGDATATYPE_AStr},
      {"raw", [&](msgbuilder_t& b) { msgbuilder_add(b, F_Raw, buffer_make(raw, sizeof raw)); }, MSGDATATYPE_Str},
      {"raw empty", [](msgbuilder_t& b) { msgbuilder_add(b, F_Raw, buffer_make(nullptr, 0)); }, MSGDATATYPE_Str},
      {"object",
       [](msgbuilder_t& b) {
         msgbuilder_begin(b, F_Obj, MSGDATATYPE_Object);
         add_str(b, F_Str, "x");
         // Two blocks with the same field sit side by side, so the nested keys repeat. Both must
         // survive, including the one that holds nothing.
         msgbuilder_begin(b, F_Obj, MSGDATATYPE_Object);
         msgbuilder_add(b, F_Bool, true);
         msgbuilder_end(b, nullptr);
         msgbuilder_begin(b, F_Obj, MSGDATATYPE_Object);  // empty
         msgbuilder_end(b, nullptr);
         msgbuilder_end(b, nullptr);
       },
       MSGDATATYPE_Object},
      {"array",
       [](msgbuilder_t& b) {
         // The elements are of mixed kinds, which keeps this an Array on return. The next case
         // holds nothing but texts and comes back as AStr, though its JSON has the same shape.
         msgbuilder_begin(b, F_Arr, MSGDATATYPE_Array);
         msgbuilder_add(b, 0, 1u);
         add_str(b, 0, "x");
         msgbuilder_begin(b, 0, MSGDATATYPE_Object);
         msgbuilder_add(b, F_U32, 2u);
         msgbuilder_end(b, nullptr);
         msgbuilder_begin(b, 0, MSGDATATYPE_Array);
         msgbuilder_add(b, 0, false);
         msgbuilder_add(b, 0, 0.25f);
         msgbuilder_end(b, nullptr);
         msgbuilder_end(b, nullptr);
       },
       MSGDATATYPE_Array},
      {"array of texts",
       [](msgbuilder_t& b) {
         msgbuilder_begin(b, F_Arr, MSGDATATYPE_Array);
         add_str(b, 0, "a");
         add_str(b, 0, "b");
         msgbuilder_end(b, nullptr);
       },
       MSGDATATYPE_AStr},
  };
  for (const roundtrip_case& c : cases) {
    SCOPED_TRACE(c.what);
    relock();
    // Reply differs from build's default of Request, so the type check below would notice a type
    // that was not carried over.
    msg_t* msg = build(c.fill, MSGTYPE_Reply);
    ASSERT_TRUE(msg_validate(msg));
    // This is the largest sequence number the reader accepts; 4294967296 is refused further down.
    msg->seq_num = UINT32_MAX;
    msg->user_id = 12;
    const std::string first = to_json(msg, false);
    ASSERT_FALSE(first.empty());
    msg_t* back = from_json(first);
    ASSERT_NE(back, nullptr) << first;
    EXPECT_TRUE(msg_validate(back));
    EXPECT_EQ(msg_type(back), MSGTYPE_Reply);
    EXPECT_EQ(msg_id(back), ID_Request);
    EXPECT_EQ(msg_seq_num(back), UINT32_MAX);
    EXPECT_EQ(msg_user_id(back), 12u);
    EXPECT_FALSE(msg_nack(back));
    // A null predecessor asks for the first field, which is the one the case added. Its type is
    // checked on its own because the texts cannot show it: S32 5 and U32 5 both read as 5.
    const msgdata_t* field = msgdata_next(msg_data(back), nullptr);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(msgdata_field(field), msgdata_field(msgdata_next(msg_data(msg), nullptr)));
    EXPECT_EQ(msgdata_type(field), c.back);
    // Equal texts cover what the checks above do not reach, such as the values inside nested
    // blocks.
    EXPECT_EQ(to_json(back, false), first);
  }
}

TEST_F(MsgJson, FloatsComeBackBitExact) {
  // Each value has a fraction or lies beyond the signed 64-bit range, so each is read back as F32.
  // A small whole value such as 2.0f would return as U32.
  const float values[] = {0.1f,    1.0000001f, 10.0152025f, 3.14159274f, FLT_MAX,
                          FLT_MIN, 1e-45f,     -123.456f,   1e30f,       6.1e-5f};
  for (float v : values) {
    relock();
    msg_t* back = from_json(to_json(build([v](msgbuilder_t& b) { msgbuilder_add(b, F_F32, v); })));
    ASSERT_NE(back, nullptr) << v;
    float f = 0;
    ASSERT_TRUE(msgdata_get(msg_data(back), nullptr, F_F32, f));
    // The bytes are compared because even one unit in the last place counts as a loss here. For
    // 1e-45f, the smallest denormal, such a step would already give zero or twice the value.
    EXPECT_EQ(std::memcmp(&f, &v, sizeof f), 0) << v << " came back as " << f;
  }
}

TEST_F(MsgJson, RawIsWrittenAsBase64AndReadAsText) {
  const uint8_t raw[] = {1, 2, 3};
  const std::string text = to_json(build([&](msgbuilder_t& b) { msgbuilder_add(b, F_Raw, buffer_make(raw, 3)); }));
  EXPECT_NE(text.find("\"jt_raw\": \"AQID\""), std::string::npos) << text;
  msg_t* back = from_json(text);
  string_scope s;
  // Nothing in the JSON marks the text as encoded, so the field holds the four letters and not the
  // three bytes.
  ASSERT_TRUE(msgdata_get(msg_data(back), nullptr, F_Raw, s));
  EXPECT_TRUE(string_eq(s, "AQID"));
}

// ---- [SECTION] Header defaults and accepted forms -----------------------------------------------

TEST_F(MsgJson, HeaderDefaultsAndAcceptedForms) {
  // No type: Unknown, which validation refuses; no numbers: 0; no result: success.
  msg_t* msg = from_json("{\"msg_id\": \"JtRequest\"}");
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg_type(msg), MSGTYPE_Unknown);
  EXPECT_EQ(msg_seq_num(msg), 0u);
  EXPECT_EQ(msg_user_id(msg), 0u);
  EXPECT_FALSE(msg_nack(msg));
  EXPECT_EQ(msg_num_bytes(msg), 80u);  // an empty root Object
  {
    tltest::log_capture log;
    EXPECT_FALSE(msg_validate(msg));
  }

  // Header keys anywhere, letter case of the type ignored, integers with an exponent.
  relock();
  // A field stands ahead of "msg_id" here, so the header cannot be read by position. The number
  // 5e1 counts as an integer because its value, 50, is whole.
  msg = from_json(
      "{\"jt_str\": \"x\", \"msg_type\": \"event\", \"msg_seq_num\": 5e1, \"msg_id\": \"JtRequest\", "
      "\"msg_result\": false}");
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg_type(msg), MSGTYPE_Event);
  EXPECT_EQ(msg_seq_num(msg), 50u);
  EXPECT_TRUE(msg_nack(msg));
  EXPECT_TRUE(msg_validate(msg));

  // Only true is success; any other result value marks a negative reply.
  for (const char* result : {"1", "0", "null", "\"true\""}) {
    SCOPED_TRACE(result);
    relock();
    // These messages carry no "msg_type" and so have type Unknown, which msg_validate refuses. The
    // loop checks the Nack flag alone.
    msg = from_json(std::string("{\"msg_id\": \"JtRequest\", \"msg_result\": ") + result + "}");
    ASSERT_NE(msg, nullptr);
    EXPECT_TRUE(msg_nack(msg));
  }

  // A client's own keys beside the fields are passed over.
  relock();
  // Unregistered keys are tolerated beside the header at the root. Inside a nested object the same
  // "jt_nope" refuses the whole message, as the refusal cases show.
  msg = from_json(
      "{\"msg_type\": \"Request\", \"msg_id\": \"JtRequest\", \"jt_nope\": 1, \"msg_src\": 2, \"jt_u32\": 3}");
  ASSERT_NE(msg, nullptr);
  EXPECT_TRUE(msg_validate(msg));

  // An Array root has no names for its elements: an empty Array of type Unknown.
  relock();
  // Unlike an Object without "msg_id", an Array root is not refused. It gives a message with id 0,
  // and both numbers are dropped.
  msg = from_json("[1, 2]");
  ASSERT_NE(msg, nullptr);
  EXPECT_EQ(msg_id(msg), 0);
  EXPECT_EQ(msg_type(msg), MSGTYPE_Unknown);
  EXPECT_EQ(msgdata_type(msg_data(msg)), MSGDATATYPE_Array);
  EXPECT_EQ(msgdata_next(msg_data(msg), nullptr), nullptr);
}

// ---- [SECTION] Refused JSON ---------------------------------------------------------------------

struct refusal_t {
  const char* json;
  const char* log;  // a text the Error line holds
};

// Takes members without braces and supplies a valid type and id, so a refusal can only come from
// the members. The comma is added only when there are some.
std::string request(const std::string& members) {
  return "{\"msg_type\": \"Request\", \"msg_id\": \"JtRequest\"" + (members.empty() ? "" : ", " + members) + "}";
}

// For 2 levels the loops build {"jt_obj": {"jt_obj": 1}}, and cutting the outer braces leaves
// "jt_obj": {"jt_obj": 1} for request to wrap. The number of levels is thus the depth of the value
// 1 below the root.
std::string nested(int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += "{\"jt_obj\": ";
  s += "1";
  for (int i = 0; i < levels; ++i) s += "}";
  return s.substr(1, s.size() - 2);  // the outermost braces are the request's
}

TEST_F(MsgJson, OutsideJsonIsCheckedKeyByKey) {
  // The expected texts are fragments of the log line. Most number rows leave out the range, which
  // the -1 row spells out in full.
  const refusal_t cases[] = {
      {"{\"msg_type\": \"Request\"}", "\"msg_id\" is missing"},
      {"{\"msg_id\": \"NoSuchMessage\"}", "\"msg_id\" names no registered message"},
      {"{\"msg_id\": \"\"}", "\"msg_id\" names no registered message"},
      {"{\"msg_id\": 32100}", "\"msg_id\" must be a text"},
      {"{\"msg_id\": \"JtRequest\", \"msg_id\": \"JtRequest\"}", "\"msg_id\" appears more than once"},
      {"{\"msg_id\": \"JtRequest\", \"msg_type\": \"Query\"}", "\"msg_type\" names no message type"},
      {"{\"msg_id\": \"JtRequest\", \"msg_type\": 0}", "\"msg_type\" must be a text"},
      {"{\"msg_id\": \"JtRequest\", \"msg_seq_num\": -1}", "\"msg_seq_num\" must be an integer from 0 to 4294967295"},
      {"{\"msg_id\": \"JtRequest\", \"msg_seq_num\": 4294967296}", "\"msg_seq_num\" must be an integer"},
      {"{\"msg_id\": \"JtRequest\", \"msg_seq_num\": 1.5}", "\"msg_seq_num\" must be an integer"},
      {"{\"msg_id\": \"JtRequest\", \"msg_seq_num\": \"7\"}", "\"msg_seq_num\" must be an integer"},
      {"{\"msg_id\": \"JtRequest\", \"msg_seq_num\": null}", "\"msg_seq_num\" must be an integer"},
      {"{\"msg_id\": \"JtRequest\", \"msg_user_id\": true}", "\"msg_user_id\" must be an integer"},
  };
  for (const refusal_t& c : cases) {
    SCOPED_TRACE(c.json);
    relock();
    // The capture must exist before the conversion runs. A null result alone could also mean that
    // the text did not parse, so the logged reason is what proves the right check refused it.
    tltest::log_capture log;
    EXPECT_EQ(from_json(c.json), nullptr);
    EXPECT_TRUE(log.contains(c.log));
    // A refusal can happen inside open blocks. Depth 0 shows they were all closed, so the builder
    // is not left in the middle of a message.
    EXPECT_EQ(in_.depth, 0u);
  }

  // The log names the place by path: a dot before an object member, a zero-based index for an
  // array element. In [1, [true, null]] the null is the second element of the second element,
  // hence jt_arr[1][1].
  const std::string fields[][2] = {
      {"\"jt_obj\": {\"jt_u32\": 1, \"jt_nope\": 1}", "\"jt_obj.jt_nope\" is not a registered field name"},
      {"\"jt_str\": null", "\"jt_str\" is null"},
      {"\"jt_arr\": [1, [true, null]]", "\"jt_arr[1][1]\" is null"},
      {"\"jt_u64\": 9223372036854775808", "\"jt_u64\" is an integer outside the signed 64-bit range"},
      {"\"jt_u64\": 18446744073709551615", "\"jt_u64\" is an integer outside the signed 64-bit range"},
      {"\"jt_s64\": -9223372036854775809", "\"jt_s64\" is an integer outside the signed 64-bit range"},
      {"\"jt_f32\": 3.4028236e38", "\"jt_f32\" is a number outside the float range"},
      {"\"jt_f32\": -1e400", "\"jt_f32\" is a number outside the float range"},
      {nested(11), "\"jt_obj.jt_obj.jt_obj.jt_obj.jt_obj.jt_obj.jt_obj.jt_obj.jt_obj.jt_obj.jt_obj\" could not"},
  };
  for (const auto& c : fields) {
    const std::string json = request(c[0]);
    SCOPED_TRACE(json);
    relock();
    tltest::log_capture log;
    EXPECT_EQ(from_json(json), nullptr);
    EXPECT_TRUE(log.contains(c[1]));
    EXPECT_EQ(in_.depth, 0u);
  }

  // Ten levels below the root is the most a message holds.
  relock();
  EXPECT_NE(from_json(request(nested(10))), nullptr);
}

// A JSON number gives the same field, or the same refusal, whether it comes
// in with a whole request (msgbuilder_convert) or as one value added to a
// message being built (msgbuilder_add).
TEST_F(MsgJson, NumbersReadTheSameThroughBothEntryPoints) {
  struct row_t {
    const char* text;
    msgdatatype_t type;  // Unknown: refused
    long long integer;   // U32 and S64
    double real;         // F32, rounded to float
  };
  // The spelling matters as well as the value. Plain digits beyond the signed range are refused,
  // but 1e19 becomes a float. 2.0 and 1e3 are whole and give U32, while 100e-2 stays F32 although
  // it equals 1. At the float limit, 3.4028235e38 rounds to FLT_MAX and is accepted, but
  // 3.4028236e38 rounds past it and is refused.
  const row_t rows[] = {
      {"0", MSGDATATYPE_U32, 0, 0},
      {"-0", MSGDATATYPE_U32, 0, 0},
      {"7", MSGDATATYPE_U32, 7, 0},
      {"4294967295", MSGDATATYPE_U32, 4294967295ll, 0},
      {"4294967296", MSGDATATYPE_S64, 4294967296ll, 0},
      {"-1", MSGDATATYPE_S64, -1, 0},
      {"-4294967296", MSGDATATYPE_S64, -4294967296ll, 0},
      {"9223372036854775806", MSGDATATYPE_S64, 9223372036854775806ll, 0},
      {"-9223372036854775807", MSGDATATYPE_S64, -9223372036854775807ll, 0},
      // The reader saturates at the ends of the signed range: not exact, refused.
      {"9223372036854775807", MSGDATATYPE_Unknown, 0, 0},
      {"-9223372036854775808", MSGDATATYPE_Unknown, 0, 0},
      {"9223372036854775808", MSGDATATYPE_Unknown, 0, 0},
      {"18446744073709551615", MSGDATATYPE_Unknown, 0, 0},
      {"12345678901234567890123", MSGDATATYPE_Unknown, 0, 0},
      {"2.0", MSGDATATYPE_U32, 2, 0},
      {"1.5", MSGDATATYPE_F32, 0, 1.5},
      {"-0.25", MSGDATATYPE_F32, 0, -0.25},
      {"1e3", MSGDATATYPE_U32, 1000, 0},
      {"25E+2", MSGDATATYPE_U32, 2500, 0},
      {"-3e2", MSGDATATYPE_S64, -300, 0},
      {"1e-05", MSGDATATYPE_F32, 0, 1e-05},
      {"100e-2", MSGDATATYPE_F32, 0, 1},
      {"-2.5e-3", MSGDATATYPE_F32, 0, -2.5e-3},
      {"9.2233720368547758e18", MSGDATATYPE_F32, 0, 9.2233720368547758e18},
      {"1e19", MSGDATATYPE_F32, 0, 1e19},
      {"5e30", MSGDATATYPE_F32, 0, 5e30},
      {"3.4028235e38", MSGDATATYPE_F32, 0, 3.4028235e38},
      {"3.4028236e38", MSGDATATYPE_Unknown, 0, 0},
      {"1e39", MSGDATATYPE_Unknown, 0, 0},
      {"-1e39", MSGDATATYPE_Unknown, 0, 0},
      {"1e400", MSGDATATYPE_Unknown, 0, 0},
  };
  // The field the number became, checked against the row; null when refused.
  auto check = [](const row_t& r, const msg_t* msg, const char* how) {
    SCOPED_TRACE(how);
    if (r.type == MSGDATATYPE_Unknown) {
      EXPECT_EQ(msg, nullptr);
      return;
    }
    // A failed ASSERT leaves just this lambda, so the loop goes on to the other entry point and
    // the remaining rows.
    ASSERT_NE(msg, nullptr);
    EXPECT_TRUE(msg_validate(msg));
    // Each row is stored under F_F32 whatever type it turns into, so the type check that follows
    // has to come before the value is read.
    const msgdata_t* n = msgdata_find(msg_data(msg), nullptr, F_F32);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(msgdata_type(n), r.type);
    if (r.type == MSGDATATYPE_F32) {
      float f = 0;
      msgdata_value(n, f);
      // The comparison is exact. The row's double is rounded to float first, since a value such as
      // 1e-05 differs between the two widths.
      EXPECT_EQ(f, float(r.real));
    } else {
      long long v = 0;
      // Reading through long long serves U32 and S64 rows alike, and it holds 4294967295 without
      // wrapping.
      EXPECT_TRUE(msgdata_get(msg_data(msg), nullptr, F_F32, v));
      EXPECT_EQ(v, r.integer);
    }
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.text);
    const std::string member = std::string("\"jt_f32\": ") + r.text;
    relock();
    {
      // Each entry point gets its own capture, so the line logged by the first cannot satisfy the
      // check on the second.
      tltest::log_capture log;
      check(r, from_json(request(member)), "msgbuilder_convert");
      if (r.type == MSGDATATYPE_Unknown) {
        EXPECT_TRUE(log.contains("msgjson: \"jt_f32\""));
      }
    }
    json_scope doc;
    ASSERT_TRUE(json_load(doc, string_make(("{" + member + "}").c_str())));
    tltest::msgbuilder_scope b;
    msgbuilder_lock(b);
    ASSERT_TRUE(msgbuilder_begin(b, ID_Request, MSGDATATYPE_Object));
    {
      tltest::log_capture log;
      // The document holds one member, so the first value under the root is the number. The field
      // id is given by the caller here instead of being looked up from the key.
      const bool added = msgbuilder_add(b, F_F32, jsonvalue_next(json_root(doc), nullptr));
      msg_t* msg = nullptr;
      EXPECT_TRUE(msgbuilder_end(b, &msg));
      // A refused add leaves the message usable, and its end still succeeds. Null is therefore
      // passed in its place, so that check sees the refusal just as it does from from_json.
      check(r, added ? msg : nullptr, "msgbuilder_add");
      if (r.type == MSGDATATYPE_Unknown) {
        EXPECT_TRUE(log.contains("msgjson: \"jt_f32\""));
      }
    }
    msgbuilder_unlock(b);
  }
}

TEST_F(MsgJson, NoMessageBeyondTheMaximumSize) {
  // One text of 51000000 bytes fits, but two together, 102000000 bytes, do not. They use different
  // fields so that the log can show it was the second that failed.
  const std::string half(51000000, 'x');
  tltest::log_capture log;
  EXPECT_EQ(from_json(request("\"jt_str\": \"" + half + "\", \"jt_str2\": \"" + half + "\"")), nullptr);
  // Two lines are expected: the builder gives the size as the cause, and the converter names the
  // key it was adding.
  EXPECT_TRUE(log.contains("msgbuilder: message would exceed"));
  EXPECT_TRUE(log.contains("\"jt_str2\" could not be added"));
  EXPECT_EQ(in_.depth, 0u);
}

// ---- [SECTION] Messages without a JSON form -----------------------------------------------------

TEST_F(MsgJson, UnwritableMessagesGiveTheEmptyText) {
  EXPECT_EQ(to_json(nullptr), "");
  // A field needs a registered name to be written inside an Object. Field 0 has none either, as it
  // is meant for array elements.
  const fill_t cases[] = {
      [](msgbuilder_t& b) { msgbuilder_add(b, F_Unnamed, 1u); },
      [](msgbuilder_t& b) { msgbuilder_add(b, 0, 1u); },
      [](msgbuilder_t& b) {  // deep inside an array inside an object
        msgbuilder_begin(b, F_Obj, MSGDATATYPE_Object);
        msgbuilder_begin(b, F_Arr, MSGDATATYPE_Array);
        msgbuilder_begin(b, 0, MSGDATATYPE_Object);
        msgbuilder_add(b, F_Unnamed, true);
        msgbuilder_end(b, nullptr);
        msgbuilder_end(b, nullptr);
        msgbuilder_end(b, nullptr);
      },
  };
  for (const fill_t& fill : cases) {
    relock();
    msg_t* msg = build([&](msgbuilder_t& b) {
      // A good field goes first, so some text has already been produced when the bad one is met.
      // The result must still be empty, not a text that breaks off.
      add_str(b, F_Str, "before");
      fill(b);
    });
    EXPECT_EQ(to_json(msg), "");
    // The builder must also hold no block and no partial text after the failure.
    EXPECT_EQ(jb_.block, nullptr);
    EXPECT_TRUE(string_is_empty(jb_.str));
  }

  // A data type outside the table.
  relock();
  msg_t* msg = build([](msgbuilder_t& b) { msgbuilder_add(b, F_U32, 1u); });
  // msgbuilder_add takes the data type from its argument, so the finished message is altered in
  // place. F_U32 has a name, which leaves the data type as the sole reason for the empty text.
  const_cast<msgdata_t*>(msgdata_next(msg_data(msg), nullptr))->datatype = MSGDATATYPE_Unknown;
  EXPECT_EQ(to_json(msg), "");
}

TEST_F(MsgJson, UnnamedIdsAndTypesStillWrite) {
  msg_t* msg = build([](msgbuilder_t&) {});
  // A nameless message id is written as an empty text, whereas a nameless field makes the whole
  // message unwritable. The result is for reading only: "msg_id": "" is refused on the way back.
  msg->msg_id = 32198;  // no name
  // A type number without a name is written as "Unknown", so the 9 itself is lost in the text.
  msg->msg_type = 9;
  EXPECT_EQ(to_json(msg, false),
            "{ \"msg_type\": \"Unknown\", \"msg_id\": \"\", \"msg_seq_num\": 0, \"msg_user_id\": 0, "
            "\"msg_result\": true }");
}
