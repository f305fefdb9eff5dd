#pragma once
// Moments as the task cache writes them: RFC 3339 text with the UTC offset they were taken in.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/context.hpp"

namespace vidrune::taskstore {

// A moment together with the UTC offset it is written in. The offset is kept so that a record
// read back is written again exactly as it was, whatever the local zone is now.
struct Timestamp {
  int64_t Seconds = -62135596800;  // since 1970-01-01T00:00:00Z; default 0001-01-01T00:00:00Z
  int32_t Nanos = 0;               // 0..999999999
  int32_t Offset = 0;              // seconds east of UTC

  // The instant with the local zone's offset at that instant.
  static Timestamp Local(TimePoint t);
  // Any RFC 3339 date-time ("2026-01-02T03:04:05Z", "...05.5+08:00"); nullopt when invalid.
  static std::optional<Timestamp> Parse(std::string_view text);
  // RFC 3339 with the fraction's trailing zeros dropped (none when zero) and "Z" for offset 0.
  // Throws Error when the year in this offset is outside 0000..9999.
  std::string Format() const;

  bool Before(const Timestamp& other) const {
    return Seconds < other.Seconds || (Seconds == other.Seconds && Nanos < other.Nanos);
  }
};

// The local time `days` calendar days before `now`, at the same clock time.
Timestamp LocalDaysBefore(TimePoint now, int days);

}  // namespace vidrune::taskstore
