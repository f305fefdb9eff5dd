/*
 * Converts between instants, RFC 3339 text and local calendar days with integer arithmetic on
 * seconds since 1970. Parsing turns the date into a day count, adds the clock time and subtracts
 * the written offset; formatting adds the offset back and reverses the day count. The system's
 * zone is asked for only when a local time is taken, so parsing and formatting don't depend on
 * where the program runs.
 */
#include "taskstore/timestamp.hpp"

#include <ctime>

#include "platform/error.hpp"

namespace vidrune::taskstore {
namespace {

// ---- calendar ------------------------------------------------------------------------------

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t daysFromCivil(int64_t y, int m, int d) {
  // January and February count as the end of the previous year, so a leap day is the last day of
  // its year and shifts no later month.
  y -= m <= 2;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  // Day of the year counted from March 1 as 0; April 1 gives (153 * 1 + 2) / 5 + 1 - 1 = 31.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 146097 is the days in 400 years, 719468 those from 0000-03-01 to 1970-01-01.
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  int month, day;
};

// The inverse of daysFromCivil: 0 gives 1970-01-01.
Civil civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Leap days are taken out before dividing by 365. For the last day of an era, 146096, this gives
  // 145999 / 365 = 399; undivided by the correction it would come to 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March, so 10 and 11 are January and February of the next calendar year.
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

// The month must be 1..12, as it indexes the table.
int daysIn(int month, int64_t year) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// The local zone's offset east of UTC at an instant.
int32_t localOffset(int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return 0;
  return static_cast<int32_t>(tm.tm_gmtoff);
}

// The instant of a local wall-clock time given as seconds counted as if it were UTC. Inside a
// gap or an overlap of the zone the offset found for the nearby instant is used.
int64_t fromLocalWall(int64_t wall) { return wall - localOffset(wall - localOffset(wall)); }

void appendDigits(std::string& out, int64_t v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) out.append(width - s.size(), '0');
  out += s;
}

// The nanoseconds of an optional ".digits" at `i`, which moves past it. Digits finer than a
// nanosecond are dropped.
int32_t fraction(std::string_view s, size_t& i) {
  // A "." without a digit after it leaves `i` in place, so Parse meets it as the zone and rejects
  // the text.
  if (i + 1 >= s.size() || s[i] != '.' || s[i + 1] < '0' || s[i + 1] > '9') return 0;
  ++i;
  int32_t nanos = 0;
  int digits = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    if (digits == 9) continue;
    nanos = nanos * 10 + (s[i] - '0');
    ++digits;
  }
  // Scales short fractions: ".5" becomes 500000000.
  for (; digits < 9; ++digits) nanos *= 10;
  return nanos;
}

}  // namespace

Timestamp Timestamp::Local(TimePoint t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  Timestamp out;
  // Rounding down keeps Nanos non-negative before 1970: -1 ns becomes second -1 and 999999999 ns.
  out.Seconds = floorDiv(ns, 1000000000);
  out.Nanos = static_cast<int32_t>(ns - out.Seconds * 1000000000);
  out.Offset = localOffset(out.Seconds);
  return out;
}

// The shortest valid text is 19 characters of date and time plus "Z", so the fixed positions read
// below exist.
std::optional<Timestamp> Timestamp::Parse(std::string_view s) {
  // 2006-01-02T15:04:05[.fraction](Z|±hh:mm)
  if (s.size() < 20) return std::nullopt;
  bool ok = true;
  const auto num = [&](size_t at, size_t len, int lo, int hi) {
    int v = 0;
    for (size_t k = at; k < at + len; ++k) {
      if (s[k] < '0' || s[k] > '9') {
        ok = false;
        return 0;
      }
      v = v * 10 + (s[k] - '0');
    }
    if (v < lo || v > hi) ok = false;
    return v;
  };
  const int year = num(0, 4, 0, 9999);
  const int month = num(5, 2, 1, 12);
  // The day is checked only once year and month are valid, since daysIn needs a real month.
  const int day = ok ? num(8, 2, 1, daysIn(month, year)) : 0;
  const int hour = num(11, 2, 0, 23);
  const int minute = num(14, 2, 0, 59);
  const int second = num(17, 2, 0, 59);
  if (!ok || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
  size_t i = 19;
  const int32_t nanos = fraction(s, i);
  const std::string_view zone = s.substr(i);
  int32_t offset = 0;
  if (zone != "Z") {
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
    const int oh = num(i + 1, 2, 0, 23);
    const int om = num(i + 4, 2, 0, 59);
    if (!ok) return std::nullopt;
    offset = (oh * 60 + om) * 60 * (zone[0] == '-' ? -1 : 1);
  }
  Timestamp t;
  // 1970-01-01T08:00:00+08:00 gives 0 + 28800 - 28800 = 0.
  t.Seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  t.Nanos = nanos;
  t.Offset = offset;
  return t;
}

std::string Timestamp::Format() const {
  const int64_t wall = Seconds + Offset;
  const int64_t days = floorDiv(wall, 86400);
  const int64_t sod = wall - days * 86400;
  const Civil c = civilFromDays(days);
  if (c.year < 0 || c.year > 9999) throw LocalError("Time.MarshalJSON: year outside of range [0,9999]");
  std::string out;
  appendDigits(out, c.year, 4);
  out += '-';
  appendDigits(out, c.month, 2);
  out += '-';
  appendDigits(out, c.day, 2);
  out += 'T';
  appendDigits(out, sod / 3600, 2);
  out += ':';
  appendDigits(out, sod / 60 % 60, 2);
  out += ':';
  appendDigits(out, sod % 60, 2);
  if (Nanos != 0) {
    std::string frac;
    appendDigits(frac, Nanos, 9);
    // Nanos is not zero here, so at least one digit stays.
    frac.erase(frac.find_last_not_of('0') + 1);
    out += '.';
    out += frac;
  }
  if (Offset == 0) {
    out += 'Z';
  } else {
    // The sign is written first and the parts come from the absolute value: -19800 gives -330
    // minutes, "-05:30".
    int32_t minutes = Offset / 60;
    out += minutes < 0 ? '-' : '+';
    if (minutes < 0) minutes = -minutes;
    appendDigits(out, minutes / 60, 2);
    out += ':';
    appendDigits(out, minutes % 60, 2);
  }
  return out;
}

// Subtracts days from the wall clock, not 86400-second spans from the instant, so a clock change
// in between doesn't move the hour; the offset is then looked up afresh for the resulting date.
Timestamp LocalDaysBefore(TimePoint now, int days) {
  const Timestamp t = Timestamp::Local(now);
  const int64_t wall = t.Seconds + t.Offset;
  const int64_t day = floorDiv(wall, 86400);
  const int64_t secOfDay = wall - day * 86400;
  Timestamp out;
  out.Seconds = fromLocalWall((day - days) * 86400 + secOfDay);
  out.Nanos = t.Nanos;
  out.Offset = localOffset(out.Seconds);
  return out;
}

}  // namespace vidrune::taskstore
