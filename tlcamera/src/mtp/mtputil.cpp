// Camera identification by tokens of the DeviceInfo texts, and clock alignment.
#include "tl/mtp/mtputil.h"

#include <cerrno>
#include <ctime>

namespace tl {

namespace {

// A rule matches when every one of its tokens (up to three) is among the text's.
struct modelrule_t {
  // Must be upper case, since the text is upper-cased before an exact comparison. Slots left out
  // of the initialiser are null and match_rules skips them.
  const char* tokens[3];
  mtpmodel_t model;
};

// Order matters where tokens overlap: longer forms first, the EOS R series
// last and R alone after all the others.
const modelrule_t k_canon_rules[] = {
    {{"1DC"}, MTPMODEL_Canon_1D_C},
    {{"1D", "C"}, MTPMODEL_Canon_1D_C},
    {{"1DX", "II"}, MTPMODEL_Canon_1D_X_MarkII},
    {{"1D", "X", "II"}, MTPMODEL_Canon_1D_X_MarkII},
    {{"1DX"}, MTPMODEL_Canon_1D_X},
    {{"1D", "X"}, MTPMODEL_Canon_1D_X},
    {{"1DS", "III"}, MTPMODEL_Canon_1Ds_MarkIII},
    {{"1D", "III"}, MTPMODEL_Canon_1D_MarkIII},
    {{"1D", "IV"}, MTPMODEL_Canon_1D_MarkIV},
    {{"5D", "III"}, MTPMODEL_Canon_5D_MarkIII},
    {{"5D", "II"}, MTPMODEL_Canon_5D_MarkII},
    {{"5D", "IV"}, MTPMODEL_Canon_5D_MarkIV},
    {{"5D"}, MTPMODEL_Canon_5D},
    {{"5DS", "R"}, MTPMODEL_Canon_5DS_R},
    {{"5DS"}, MTPMODEL_Canon_5DS},
    {{"6D", "II"}, MTPMODEL_Canon_6D_MarkII},
    {{"6D"}, MTPMODEL_Canon_6D},
    {{"7D", "II"}, MTPMODEL_Canon_7D_MarkII},
    {{"7D"}, MTPMODEL_Canon_7D},
    {{"M6", "II"}, MTPMODEL_Canon_M6_MarkII},
    {{"40D"}, MTPMODEL_Canon_40D},
    {{"50D"}, MTPMODEL_Canon_50D},
    {{"60DA"}, MTPMODEL_Canon_60Da},
    {{"60D", "A"}, MTPMODEL_Canon_60Da},
    {{"60D"}, MTPMODEL_Canon_60D},
    {{"70D"}, MTPMODEL_Canon_70D},
    {{"77D"}, MTPMODEL_Canon_77D},
    {{"9000D"}, MTPMODEL_Canon_77D},
    {{"80D"}, MTPMODEL_Canon_80D},
    {{"90D"}, MTPMODEL_Canon_90D},
    {{"100D"}, MTPMODEL_Canon_100D},
    {{"REBEL", "SL1"}, MTPMODEL_Canon_100D},
    {{"KISS", "X7"}, MTPMODEL_Canon_100D},
    {{"250D"}, MTPMODEL_Canon_250D},
    {{"200D", "II"}, MTPMODEL_Canon_250D},
    {{"REBEL", "SL3"}, MTPMODEL_Canon_250D},
    {{"KISS", "X10"}, MTPMODEL_Canon_250D},
    {{"200D"}, MTPMODEL_Canon_200D},
    {{"REBEL", "SL2"}, MTPMODEL_Canon_200D},
    {{"KISS", "X8"}, MTPMODEL_Canon_200D},
    {{"350D"}, MTPMODEL_Canon_350D},
    {{"REBEL", "XT"}, MTPMODEL_Canon_350D},
    {{"KISS", "N"}, MTPMODEL_Canon_350D},
    {{"400D"}, MTPMODEL_Canon_400D},
    {{"REBEL", "XTI"}, MTPMODEL_Canon_400D},
    {{"KISS", "X"}, MTPMODEL_Canon_400D},
    {{"450D"}, MTPMODEL_Canon_450D},
    {{"REBEL", "XSI"}, MTPMODEL_Canon_450D},
    {{"KISS", "X2"}, MTPMODEL_Canon_450D},
    {{"500D"}, MTPMODEL_Canon_500D},
    {{"REBEL", "T1I"}, MTPMODEL_Canon_500D},
    {{"KISS", "X3"}, MTPMODEL_Canon_500D},
    {{"550D"}, MTPMODEL_Canon_550D},
    {{"REBEL", "T2I"}, MTPMODEL_Canon_550D},
    {{"KISS", "X4"}, MTPMODEL_Canon_550D},
    {{"600D"}, MTPMODEL_Canon_600D},
    {{"REBEL", "T3I"}, MTPMODEL_Canon_600D},
    {{"KISS", "X5"}, MTPMODEL_Canon_600D},
    {{"650D"}, MTPMODEL_Canon_650D},
    {{"REBEL", "T4I"}, MTPMODEL_Canon_650D},
    {{"KISS", "X6I"}, MTPMODEL_Canon_650D},
    {{"700D"}, MTPMODEL_Canon_700D},
    {{"REBEL", "T5I"}, MTPMODEL_Canon_700D},
    {{"KISS", "X7I"}, MTPMODEL_Canon_700D},
    {{"750D"}, MTPMODEL_Canon_750D},
    {{"REBEL", "T6I"}, MTPMODEL_Canon_750D},
    {{"KISS", "X8I"}, MTPMODEL_Canon_750D},
    {{"760D"}, MTPMODEL_Canon_760D},
    {{"REBEL", "T6S"}, MTPMODEL_Canon_760D},
    {{"8000D"}, MTPMODEL_Canon_760D},
    {{"800D"}, MTPMODEL_Canon_800D},
    {{"REBEL", "T7I"}, MTPMODEL_Canon_800D},
    {{"KISS", "X9I"}, MTPMODEL_Canon_800D},
    {{"850D"}, MTPMODEL_Canon_850D},
    {{"REBEL", "T8I"}, MTPMODEL_Canon_850D},
    {{"KISS", "X10I"}, MTPMODEL_Canon_850D},
    {{"1000D"}, MTPMODEL_Canon_1000D},
    {{"REBEL", "XS"}, MTPMODEL_Canon_1000D},
    {{"KISS", "F"}, MTPMODEL_Canon_1000D},
    {{"1100D"}, MTPMODEL_Canon_1100D},
    {{"REBEL", "T3"}, MTPMODEL_Canon_1100D},
    {{"KISS", "X50"}, MTPMODEL_Canon_1100D},
    {{"1200D"}, MTPMODEL_Canon_1200D},
    {{"REBEL", "T5"}, MTPMODEL_Canon_1200D},
    {{"KISS", "X70"}, MTPMODEL_Canon_1200D},
    {{"1300D"}, MTPMODEL_Canon_1300D},
    {{"REBEL", "T6"}, MTPMODEL_Canon_1300D},
    {{"KISS", "X80"}, MTPMODEL_Canon_1300D},
    {{"2000D"}, MTPMODEL_Canon_2000D},
    {{"1500D"}, MTPMODEL_Canon_2000D},
    {{"REBEL", "T7"}, MTPMODEL_Canon_2000D},
    {{"KISS", "X90"}, MTPMODEL_Canon_2000D},
    {{"4000D"}, MTPMODEL_Canon_4000D},
    {{"3000D"}, MTPMODEL_Canon_4000D},
    {{"REBEL", "T100"}, MTPMODEL_Canon_4000D},
    {{"R10"}, MTPMODEL_Canon_R10},
    {{"R7"}, MTPMODEL_Canon_R7},
    {{"R6"}, MTPMODEL_Canon_R6},
    {{"R5"}, MTPMODEL_Canon_R5},
    {{"R3"}, MTPMODEL_Canon_R3},
    {{"RP"}, MTPMODEL_Canon_RP},
    {{"RA"}, MTPMODEL_Canon_Ra},
    {{"R"}, MTPMODEL_Canon_R},
};

// "Z 6_2" splits into Z, 6 and 2, where the digit 2 stands for the second generation. The name
// search alone could settle for a name made of Z and 6. Nikon texts that match neither rule go on
// to that search.
const modelrule_t k_nikon_rules[] = {
    {{"Z", "6", "2"}, MTPMODEL_Nikon_Z_6_II},
    {{"Z", "7", "2"}, MTPMODEL_Nikon_Z_7_II},
};

// "ILCE-7RM4" splits at the hyphen into ILCE and 7RM4. Tokens are compared whole, so the rule for
// 7 does not match 7RM4 and the sequence of these rules does not matter for such a text.
const modelrule_t k_sony_rules[] = {
    {{"ILCE", "6000"}, MTPMODEL_Sony_a6000},   {{"ILCE", "6100"}, MTPMODEL_Sony_a6100},
    {{"ILCE", "6300"}, MTPMODEL_Sony_a6300},   {{"ILCE", "6400"}, MTPMODEL_Sony_a6400},
    {{"ILCE", "6500"}, MTPMODEL_Sony_a6500},   {{"ILCE", "6600"}, MTPMODEL_Sony_a6600},
    {{"ILCE", "7RM4"}, MTPMODEL_Sony_a7R_IV},  {{"ILCE", "7RM3"}, MTPMODEL_Sony_a7R_III},
    {{"ILCE", "7SM3"}, MTPMODEL_Sony_a7S_III}, {{"ILCE", "7RM2"}, MTPMODEL_Sony_a7R_II},
    {{"ILCE", "7SM2"}, MTPMODEL_Sony_a7S_II},  {{"ILCE", "7M4"}, MTPMODEL_Sony_a7_IV},
    {{"ILCE", "7M3"}, MTPMODEL_Sony_a7_III},   {{"ILCE", "7M2"}, MTPMODEL_Sony_a7_II},
    {{"ILCE", "7C"}, MTPMODEL_Sony_a7C},       {{"ILCE", "7R"}, MTPMODEL_Sony_a7R},
    {{"ILCE", "7S"}, MTPMODEL_Sony_a7S},       {{"ILCE", "1"}, MTPMODEL_Sony_a1},
    {{"ILCE", "7"}, MTPMODEL_Sony_a7},         {{"ILCE", "9"}, MTPMODEL_Sony_a9},
    {{"UMC", "R10C"}, MTPMODEL_Sony_UMC_R10C}, {{"ZV", "E10"}, MTPMODEL_Sony_ZV_E10},
};

// Changes ASCII letters only; other codes pass through unchanged.
uint32_t ascii_upper(uint32_t code) { return code >= 'a' && code <= 'z' ? code - ('a' - 'A') : code; }

// The upper-cased text split at " -_,.\t", without empty tokens.
struct tokens_t {
  // Filled once by the constructor; copying is disabled below.
  stringarray_scope list;
  explicit tokens_t(const string_t& text) {
    string_scope upper;
    string_set(upper, text);
    string_transform(upper, ascii_upper);
    // The same delimiters as is_delimiter in mtptables.cpp. Keep the two in step, or the rules and
    // the name search would split a model text differently.
    stringarray_tokenise(list, upper, " -_,.\t");
  }
  tokens_t(const tokens_t&) = delete;
  tokens_t& operator=(const tokens_t&) = delete;

  // Tests presence only: the position of the token and its neighbours play no part.
  bool has(const char* token) const {
    for (size_t i = 0; i < stringarray_size(list); ++i)
      if (string_eq(stringarray_get(list, i), token)) return true;
    return false;
  }
};

// Returns the model of the first rule whose tokens are all present, in whatever order they stand
// in the text. "1D X Mark II" meets the rule 1D, X, II before the shorter 1D, X, which would match
// it too; hence the order of the rules.
template <size_t N>
mtpmodel_t match_rules(const tokens_t& tokens, const modelrule_t (&rules)[N]) {
  for (const modelrule_t& rule : rules) {
    bool all = true;
    for (const char* token : rule.tokens)
      if (token && !tokens.has(token)) all = false;
    if (all) return rule.model;
  }
  return MTPMODEL_Unknown;
}

// Rounds down for times before 1970 as well, where plain division would round toward zero: -1
// microsecond belongs to second -1, and -1000001 to second -2.
int64_t epoch_second(const datetime_t& dt) {
  return dt.microseconds >= 0 ? dt.microseconds / 1000000 : -((-dt.microseconds + 999999) / 1000000);
}

// Both bounds belong to the window. A reading inside it lies 40 to 20 ms before the next full
// second, which is the time that gets sent.
constexpr int32_t SEND_FROM_USEC = 960000;
constexpr int32_t SEND_UNTIL_USEC = 980000;
// However the wall clock jumps, the wait ends after this long: time for the
// window once, and once more after a wake-up that came too late.
constexpr int64_t MAX_WAIT_NSEC = 2500000000;

// Unaffected by changes to the wall clock, which is why deadlines and sleeps are measured with it.
int64_t monotonic_nsec() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Widened before multiplying, because the product would overflow a 32-bit time_t.
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Sleeps until the monotonic instant (absolute, so an interrupted sleep
// resumes toward the same instant).
void sleep_until_nsec(int64_t instant) {
  timespec ts;
  ts.tv_sec = time_t(instant / 1000000000);
  ts.tv_nsec = long(instant % 1000000000);
  // clock_nanosleep returns the error number itself and does not set errno. Only an interruption
  // repeats the sleep; other errors end the loop, and the caller reads the clock again anyway.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
  }
}

}  // namespace

// Tries the names of the maker table as substrings first, then falls back to fixed spellings
// compared as whole tokens. Ricoh has no such fallback.
mtpmanufacturer_t mtputil_compute_manufacturer(const mtpdeviceinfo_t& info) {
  const mtpmanufacturer_t maker = mtpmanufacturer_from_str(info.manufacturer);
  if (maker != MTPMANUFACTURER_Unknown) return maker;
  const tokens_t tokens(info.manufacturer);
  if (tokens.has("CANON")) return MTPMANUFACTURER_Canon;
  if (tokens.has("FUJIFILM")) return MTPMANUFACTURER_Fujifilm;
  if (tokens.has("NIKON")) return MTPMANUFACTURER_Nikon;
  if (tokens.has("SONY")) return MTPMANUFACTURER_Sony;
  return MTPMANUFACTURER_Unknown;
}

// The rules come first because cameras may report names that differ from the model table, such as
// "REBEL T3i" for the 600D or "ILCE-7M3" for the a7 III. Makers without rules go straight to the
// name search.
mtpmodel_t mtputil_compute_model(const mtpdeviceinfo_t& info, mtpmanufacturer_t manufacturer) {
  mtpmodel_t model = MTPMODEL_Unknown;
  {
    // The inner block ends the life of the token list before the fallback, which splits the text
    // itself.
    const tokens_t tokens(info.model);
    switch (manufacturer) {
      case MTPMANUFACTURER_Canon: model = match_rules(tokens, k_canon_rules); break;
      case MTPMANUFACTURER_Nikon: model = match_rules(tokens, k_nikon_rules); break;
      case MTPMANUFACTURER_Sony: model = match_rules(tokens, k_sony_rules); break;
      default: break;
    }
  }
  if (model != MTPMODEL_Unknown) return model;
  return mtpmodel_from_str(manufacturer, info.model);
}

// Needs the model already computed, since Sony has two protocols: the UMC-R10C gets SonyUMC and
// the other Sony models, Unknown included, get SonyAlpha. Ricoh and unknown makers get Standard.
mtpprotocol_t mtputil_compute_protocol(const mtpdeviceinfo_t&, mtpmanufacturer_t manufacturer, mtpmodel_t model) {
  switch (manufacturer) {
    case MTPMANUFACTURER_Canon: return MTPPROTOCOL_Canon;
    case MTPMANUFACTURER_Fujifilm: return MTPPROTOCOL_Fujifilm;
    case MTPMANUFACTURER_Nikon: return MTPPROTOCOL_Nikon;
    case MTPMANUFACTURER_Sony: return model == MTPMODEL_Sony_UMC_R10C ? MTPPROTOCOL_SonyUMC : MTPPROTOCOL_SonyAlpha;
    default: return MTPPROTOCOL_Standard;
  }
}

void mtputil_compute_time_and_wait(datetime_t& date, int64_t amount, timeunit_t unit) {
  // The reading to use is the first one at or after 0.96 s into a second:
  // this second's when it is not yet past 0.98 s, otherwise the next one's.
  // The thread sleeps toward that instant instead of spinning on the clock,
  // and reads the clock again on waking, since a sleep can end early or late:
  // a wake-up past the window (a busy machine) waits for the next one, or
  // the camera would be set a second off.
  datetime_t now;
  datetime_init(now);
  datetime_set_now(now);
  // Taken from the monotonic clock, so setting the wall clock during the wait cannot extend it.
  const int64_t deadline = monotonic_nsec() + MAX_WAIT_NSEC;
  // microsecond is the part within the second; microseconds, used below, is the whole time since
  // the epoch.
  while (now.microsecond > SEND_UNTIL_USEC || now.microsecond < SEND_FROM_USEC) {
    // At .500000 the target is .960000 of the same second, 460000 microseconds away. At .990000 it
    // is .960000 of the next second, 970000 away.
    const int64_t target = (epoch_second(now) + (now.microsecond > SEND_UNTIL_USEC ? 1 : 0)) * 1000000 + SEND_FROM_USEC;
    const int64_t remaining_usec = target - now.microseconds;
    const int64_t start = monotonic_nsec();
    // The time is up: go on with the latest reading, even outside the window, rather than block
    // the caller longer.
    if (start >= deadline) break;
    if (remaining_usec > 0) {
      const int64_t wake = start + remaining_usec * 1000;
      // Capped, so a single sleep cannot run past the deadline.
      sleep_until_nsec(wake < deadline ? wake : deadline);
    }
    datetime_set_now(now);
  }
  // Cutting the fraction and adding one second gives the full second about to begin: a reading of
  // 12:00:05.970 becomes 12:00:06. The caller's amount is added to that.
  datetime_add(now, -int64_t(now.microsecond), TIMEUNIT_Microseconds);
  datetime_add(now, 1, TIMEUNIT_Seconds);
  datetime_add(now, amount, unit);
  date = now;
}

}  // namespace tl
