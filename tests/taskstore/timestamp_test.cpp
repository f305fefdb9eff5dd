/*
 * Checks how task-store timestamps are written in the local zone, read back as strict RFC 3339
 * text, and used for the store's age cutoff. The first two tests call the timestamp code directly,
 * with a scoped time zone set before formatting or parsing. The last goes through the store: it
 * writes records, adds one, then looks at which ids and what text remain.
 */
#include <algorithm>

#include "taskstore/timestamp.hpp"

#include "store_fixture.hpp"

namespace vidrune::taskstore {
namespace {

class TimestampTest : public TaskStoreTest {};

// POSIX zone strings count hours west of UTC, so CST-8 prints +08:00 and NST+3:30 moves 03:04 back
// to 23:34 the day before. Trailing zeros of the fraction are dropped, and a zero fraction loses
// its point too. The -500 ms case needs rounding down to second -1 with .5 left over; truncating
// toward zero would give a negative fraction.
TEST_F(TimestampTest, CreatedAtCarriesTheLocalOffsetAndTheClocksFraction) {
  struct Case {
    const char* tz;
    TimePoint t;
    const char* want;
  } cases[] = {
      {"UTC0", now, "2026-01-02T03:04:05.123456789Z"},
      {"CST-8", now, "2026-01-02T11:04:05.123456789+08:00"},
      {"NST+3:30", At("2026-01-02T03:04:05.1Z"), "2026-01-01T23:34:05.1-03:30"},
      {"UTC0", At("2026-01-02T03:04:05Z"), "2026-01-02T03:04:05Z"},
      {"UTC0", At("2026-01-02T03:04:05.000000001Z"), "2026-01-02T03:04:05.000000001Z"},
      {"UTC0", At("2026-01-02T03:04:05.12Z"), "2026-01-02T03:04:05.12Z"},
      {"UTC0", TimePoint(std::chrono::milliseconds(-500)), "1969-12-31T23:59:59.5Z"},
  };
  for (const auto& c : cases) {
    TimeZone zone(c.tz);
    EXPECT_EQ(Timestamp::Local(c.t).Format(), c.want) << c.tz;
  }
}

// Digits past the ninth are cut, not rounded, so ten nines stay within second 05. Both +00:00 and
// -00:00 come back as Z.
TEST_F(TimestampTest, ReadsAnyRfc3339FormAndWritesItBackInItsOwnOffset) {
  struct Case {
    const char* in;
    const char* out;
  } valid[] = {
      {"2026-01-02T03:04:05Z", "2026-01-02T03:04:05Z"},
      {"2026-01-02T03:04:05.120Z", "2026-01-02T03:04:05.12Z"},
      {"2026-01-02T03:04:05+00:00", "2026-01-02T03:04:05Z"},
      {"2026-01-02T03:04:05-00:00", "2026-01-02T03:04:05Z"},
      {"2026-01-02T03:04:05.9999999999-03:30", "2026-01-02T03:04:05.999999999-03:30"},
      {"2024-02-29T23:59:59+23:59", "2024-02-29T23:59:59+23:59"},
      {"0000-01-01T00:00:00+01:00", "0000-01-01T00:00:00+01:00"},
  };
  TimeZone zone("CST-8");  // the zone in force does not matter to records read back
  for (const auto& c : valid) {
    const auto t = Timestamp::Parse(c.in);
    ASSERT_TRUE(t) << c.in;
    EXPECT_EQ(t->Format(), c.out) << c.in;
  }
  EXPECT_EQ(Timestamp::Parse("2026-01-02T11:04:05+08:00")->Seconds, Timestamp::Parse("2026-01-02T03:04:05Z")->Seconds);

  // Only an upper-case T and Z, two-digit fields and a colon in the offset pass. Second 60 is
  // refused, and so is 29 February in 2026, which is not a leap year.
  const char* invalid[] = {
      "",
      "2026-01-02",
      "2026-01-02T03:04:05",
      "2026-01-02 03:04:05Z",
      "2026-01-02t03:04:05Z",
      "2026-01-02T03:04:05z",
      "2026-01-02T3:04:05Z",
      "2026-02-29T00:00:00Z",
      "2026-13-01T00:00:00Z",
      "2026-01-02T24:00:00Z",
      "2026-01-02T03:60:05Z",
      "2026-01-02T03:04:60Z",
      "2026-01-02T03:04:05,5Z",
      "2026-01-02T03:04:05.Z",
      "2026-01-02T03:04:05+24:00",
      "2026-01-02T03:04:05+08:60",
      "2026-01-02T03:04:05+0800",
      "2026-01-02T03:04:05+08:00 ",
      "+2026-01-02T03:04:05Z",
  };
  for (const char* s : invalid) EXPECT_EQ(Timestamp::Parse(s), std::nullopt) << s;
}

TEST_F(TimestampTest, CutoffKeepsTheClockTimeAcrossADaylightSavingChange) {
  TimeZone zone("EST5EDT,M3.2.0,M11.1.0");  // clocks go forward on 2026-03-08
  now = At("2026-03-10T16:00:00Z");          // 12:00 EDT; the cutoff is 2026-03-03 12:00 EST = 17:00Z
  // A flat 168 hours would put the cutoff at 16:00Z and keep record 1. Record 3 sits exactly on
  // the cutoff and stays.
  WriteFile(List({Rec(1, "completed", "2026-03-03T16:30:00Z"), Rec(3, "completed", "2026-03-03T17:00:00Z")}));
  Add(ctx, 2, "replicate", "replicate", "processing", now, {});
  EXPECT_EQ(Ids(), (std::vector<int64_t>{2, 3}));
  EXPECT_NE(File().find("\"createdAt\": \"2026-03-10T12:00:00-04:00\""), std::string::npos) << File();
}

}  // namespace
}  // namespace vidrune::taskstore
