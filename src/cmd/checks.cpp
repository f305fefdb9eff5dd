// Checks of video flag values before anything is sent, and the rewriting of service refusals
// into instructions the assistant can act on.
#include <array>
#include <cstdint>
#include <string_view>

#include <fmt/format.h>

#include "client/client.hpp"
#include "cmd/helpers.hpp"
#include "cmd/reply_fields.hpp"
#include "output/output.hpp"
#include "platform/text.hpp"

namespace vidrune::cmd {

namespace {

constexpr std::array<std::string_view, 3> allowedEnhanceTargets = {"720p", "1080p", "2k"};

template <size_t N>
std::string joinList(const std::array<std::string_view, N>& items) {
  return text::Join(std::vector<std::string>(items.begin(), items.end()), ", ");
}

// Letter case ignored the Unicode way for what these tiers can hold: ASCII letters, plus the
// Kelvin sign, which is an upper-case form of "k".
bool equalFold(std::string_view value, std::string_view target) {
  size_t i = 0;
  for (char t : target) {
    if (i >= value.size()) return false;
    if (t == 'k' && value.substr(i, 3) == "\xE2\x84\xAA") {
      i += 3;
      continue;
    }
    char c = value[i++];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != t) return false;
  }
  return i == value.size();
}

struct costMismatch {
  std::string reason;
  double expected = 0;
  double actual = 0;
};

std::optional<costMismatch> decodeCostMismatch(std::string_view data) {
  std::optional<reply::Json> obj = reply::object(data);
  if (!obj) return std::nullopt;
  costMismatch out;
  if (!reply::readString(*obj, "reason", out.reason) || !reply::readDouble(*obj, "expected", out.expected) ||
      !reply::readDouble(*obj, "actual", out.actual)) {
    return std::nullopt;
  }
  return out;
}

struct availableModel {
  std::string value;
  std::string label;
};

bool readAvailableModel(const reply::Json& v, availableModel& out) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  return reply::readString(v, "value", out.value) && reply::readString(v, "label", out.label);
}

// The models a refusal offers instead; nullopt when the data has another shape.
std::optional<std::vector<availableModel>> decodeAvailable(std::string_view data) {
  std::optional<reply::Json> obj = reply::object(data);
  if (!obj) return std::nullopt;
  std::vector<availableModel> out;
  if (!reply::readList(*obj, "available", out, readAvailableModel)) return std::nullopt;
  return out;
}

// A whole number by dropping the fraction; values beyond 64 bits give the lowest one, as a
// hardware truncation does.
int64_t truncateCredits(double v) {
  if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<int64_t>(v);
}

// The message listing the offered models, or nullopt when the refusal carries no such list.
std::optional<std::string> modelListMessage(const client::APIError& e) {
  if (e.Data.empty()) return std::nullopt;
  auto available = decodeAvailable(e.Data);
  if (!available || available->empty()) return std::nullopt;
  std::string text = e.Message + "\nAvailable models (switch with --model <value>):";
  for (const auto& m : *available) {
    if (m.label.empty()) {
      text += fmt::format("\n  - {}", m.value);
    } else {
      text += fmt::format("\n  - {} — {}", m.value, m.label);
    }
  }
  return text;
}

std::optional<std::string> costMismatchMessage(const client::APIError& e) {
  if (e.Data.empty()) return std::nullopt;
  auto cost = decodeCostMismatch(e.Data);
  if (!cost || cost->reason != "credits_mismatch") return std::nullopt;
  const int64_t actual = truncateCredits(cost->actual);
  return fmt::format(
      "{}\nRe-confirm the current cost ({} credits) with the user, then resubmit with --expected-credits {}.",
      e.Message, actual, actual);
}

[[noreturn]] void rethrowRewritten(std::exception_ptr err, bool costToo) {
  if (!err) throw LocalError("internal error: no error to rewrite");
  try {
    std::rethrow_exception(err);
  } catch (const client::APIError& e) {
    // The rewritten text keeps what a program reads from the refusal.
    auto rewritten = [&e](const std::string& text, ErrorKind kind) {
      Error out(kind, text);
      out.info = e.info;
      out.info.kind = kind;  // again: the copy brought the refusal's own kind
      return out;
    };
    if (costToo) {
      if (auto text = costMismatchMessage(e)) throw rewritten(*text, ErrorKind::CreditsMismatch);
    }
    if (auto text = modelListMessage(e)) throw rewritten(*text, ErrorKind::ModelUnavailable);
  } catch (...) {
  }
  std::rethrow_exception(err);
}

}  // namespace

void validateEnhanceTarget(const std::string& target) {
  if (target.empty()) return;
  for (auto allowed : allowedEnhanceTargets)
    if (equalFold(target, allowed)) return;
  throw UsageError(fmt::format("--enhance {} is not supported; allowed values: {}", output::Quote(target),
                               joinList(allowedEnhanceTargets)));
}

void enrichModelError(std::exception_ptr err) { rethrowRewritten(err, false); }

void enrichVideoSubmitError(std::exception_ptr err) { rethrowRewritten(err, true); }

}  // namespace vidrune::cmd
