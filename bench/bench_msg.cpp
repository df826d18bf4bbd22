// Messages of about 120 fields: building, validating and reading them, each
// against a plain memcpy of the same bytes (what sending costs at least).
// Read the ratios, not the absolute times.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support.h"
#include "tl/core/msg.h"
#include "tl/core/msgbuilder.h"
#include "tl/core/runtime.h"
#include "tl/core/scoped.h"
#include "tl/core/string.h"

namespace {

constexpr int GROUPS = 10;  // 10 x (11 fields + a nested Object of 1) = 120 fields

// A camera-record-like message: integers, floats, flags, texts and one nested block per group.
tl::msg_t* build(tl::msgbuilder_t& b, const tl::string_t& text) {
  // The Object opened here is the root that holds every group, and it stays open until the last
  // msgbuilder_end hands the finished message out through msg.
  tl::msgbuilder_begin(b, 1000, tl::MSGDATATYPE_Object);
  // Numbers run on across groups, 11 to a group: group 0 takes 1 to 11 and group 9 takes 100 to
  // 110. read_all counts the same way, so a field added, dropped or moved here needs the same
  // change there.
  uint16_t field = 1;
  for (int g = 0; g < GROUPS; ++g) {
    tl::msgbuilder_add(b, field++, unsigned(g));
    tl::msgbuilder_add(b, field++, unsigned(g * 3));
    // Runs from -5 to 4, so the message holds negative integers too.
    tl::msgbuilder_add(b, field++, g - 5);
    // The cast comes before the shift: g is an int, too narrow on the usual platforms to be
    // shifted by 40 or, below, by 50.
    tl::msgbuilder_add(b, field++, (long long)g << 40);
    tl::msgbuilder_add(b, field++, (unsigned long long)g << 50);
    tl::msgbuilder_add(b, field++, float(g) * 0.5f);
    tl::msgbuilder_add(b, field++, float(g) * 1.5f);
    tl::msgbuilder_add(b, field++, (g & 1) != 0);
    tl::msgbuilder_add(b, field++, text);
    tl::msgbuilder_add(b, field++, text);
    tl::msgbuilder_begin(b, field++, tl::MSGDATATYPE_Object);
    // The nested Object numbers its fields by itself, so this is 1 in each group and leaves field
    // alone.
    tl::msgbuilder_add(b, 1, unsigned(g));
    tl::msgbuilder_end(b, nullptr);
  }
  tl::msg_t* msg = nullptr;
  tl::msgbuilder_end(b, &msg);
  return msg;
}

// Reads every field in written order, as a receiver merging a record does.
uint64_t read_all(const tl::msg_t* msg, tl::string_t& text) {
  const tl::msgdata_t* root = tl::msg_data(msg);
  // One cursor serves all the root's fields and is carried from call to call, so the reads have to
  // stay in the order build wrote them.
  const tl::msgdata_t* cursor = nullptr;
  uint64_t sum = 0;
  uint16_t field = 1;
  for (int g = 0; g < GROUPS; ++g) {
    unsigned u = 0;
    int i = 0;
    long long ll = 0;
    unsigned long long ull = 0;
    float f = 0;
    bool flag = false;
    tl::msgdata_get(root, &cursor, field++, u);
    sum += u;
    tl::msgdata_get(root, &cursor, field++, u);
    sum += u;
    tl::msgdata_get(root, &cursor, field++, i);
    tl::msgdata_get(root, &cursor, field++, ll);
    tl::msgdata_get(root, &cursor, field++, ull);
    tl::msgdata_get(root, &cursor, field++, f);
    tl::msgdata_get(root, &cursor, field++, f);
    tl::msgdata_get(root, &cursor, field++, flag);
    tl::msgdata_getref(root, &cursor, field++, text);
    tl::msgdata_getref(root, &cursor, field++, text);
    const tl::msgdata_t* inner = nullptr;
    // The inner read passes no cursor, as the block has a single field. It overwrites u, which
    // until then holds g * 3.
    if (tl::msgdata_get(root, &cursor, field++, inner)) tl::msgdata_get(inner, nullptr, 1, u);
    // Folds the values into the result so the reads have a visible use. For g = 3 this adds -2, 3
    // << 40, 3 << 50, 4 (from 4.5), 1, 3 and the text's 22 characters. A negative i wraps as
    // unsigned, which is well defined.
    sum += uint64_t(i) + uint64_t(ll) + ull + uint64_t(f) + flag + u + tl::string_length(text);
  }
  return sum;
}

// Built by each benchmark ahead of its timed loop, so making the sample message is not measured.
struct fixture_t {
  tl::scoped<tl::msgbuilder_t, tl::msgbuilder_init, tl::msgbuilder_term> b;
  tl::string_t text;
  std::vector<uint8_t> bytes;
  fixture_t() {
    text = tl::string_make("Canon EOS R5|012345678");
    tl::msgbuilder_lock(b);
    tl::msg_t* msg = build(b, text);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(msg);
    // Copies the message while the builder is still locked, so bytes stays valid whatever the
    // builder does later.
    bytes.assign(p, p + tl::msg_num_bytes(msg));
    tl::msgbuilder_unlock(b);
  }
};

void BM_Memcpy(benchmark::State& state) {
  fixture_t fx;
  std::vector<uint8_t> dst(fx.bytes.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), fx.bytes.data(), fx.bytes.size());
    benchmark::DoNotOptimize(dst.data());
    // Makes the compiler treat the copied bytes as read, so it can't drop the memcpy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fx.bytes.size()));
}

void BM_MsgBuild(benchmark::State& state) {
  fixture_t fx;
  for (auto _ : state) {
    // Lock and unlock sit inside the loop, so their cost counts as part of building.
    tl::msgbuilder_lock(fx.b);
    benchmark::DoNotOptimize(build(fx.b, fx.text));
    tl::msgbuilder_unlock(fx.b);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fx.bytes.size()));
}

void BM_MsgValidate(benchmark::State& state) {
  fixture_t fx;
  for (auto _ : state) {
    const tl::msg_t* msg = tl::msg_interpret(static_cast<const void*>(fx.bytes.data()), fx.bytes.size());
    benchmark::DoNotOptimize(tl::msg_validate(msg));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fx.bytes.size()));
}

void BM_MsgRead(benchmark::State& state) {
  fixture_t fx;
  tl::string_t text;
  tl::string_init(text);
  // A plain cast, so the loop times reading alone, without msg_interpret or msg_validate.
  const tl::msg_t* msg = reinterpret_cast<const tl::msg_t*>(fx.bytes.data());
  for (auto _ : state) benchmark::DoNotOptimize(read_all(msg, text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fx.bytes.size()));
}

// What a receiver pays for a message from another computer.
void BM_MsgReceive(benchmark::State& state) {
  fixture_t fx;
  tl::string_t text;
  tl::string_init(text);
  for (auto _ : state) {
    const tl::msg_t* msg = tl::msg_interpret(static_cast<const void*>(fx.bytes.data()), fx.bytes.size());
    // Reading depends on validation passing; a rejected message would leave only the validation in
    // the time.
    if (tl::msg_validate(msg)) benchmark::DoNotOptimize(read_all(msg, text));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fx.bytes.size()));
}

BENCHMARK(BM_Memcpy);
BENCHMARK(BM_MsgBuild);
BENCHMARK(BM_MsgValidate);
BENCHMARK(BM_MsgRead);
BENCHMARK(BM_MsgReceive);

// The last two names must match the functions registered above, so renaming one means changing it
// here too.
TL_BENCH_RATIO("msg_build", "BM_MsgBuild", "BM_Memcpy");
TL_BENCH_RATIO("msg_validate", "BM_MsgValidate", "BM_Memcpy");
TL_BENCH_RATIO("msg_read", "BM_MsgRead", "BM_Memcpy");
TL_BENCH_RATIO("msg_receive", "BM_MsgReceive", "BM_Memcpy");

}  // namespace
