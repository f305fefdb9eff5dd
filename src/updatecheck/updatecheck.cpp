#include "updatecheck/updatecheck.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>

#include <fmt/format.h>

#include "client/transport.hpp"
#include "output/output.hpp"
#include "platform/atomic_file.hpp"
#include "platform/context.hpp"
#include "platform/error.hpp"
#include "platform/text.hpp"

namespace vidrune::updatecheck {

namespace {

constexpr std::size_t kMaxVersionBytes = 64;
constexpr std::chrono::hours kInterval{24};
constexpr std::string_view kStampContent = "vidrune update check\n";

// One version part as a signed 64-bit number; nullopt when it is not one.
std::optional<int64_t> parsePart(std::string_view p) {
  std::string_view digits = p;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // from_chars takes "-" but not "+".
  std::string_view num = p[0] == '+' ? digits : p;
  int64_t v = 0;
  auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
  if (ec != std::errc() || end != num.data() + num.size()) return std::nullopt;
  return v;
}

// Splits at every "."; fills three parts or returns false.
bool splitVersion(std::string_view text, int64_t out[3]) {
  int n = 0;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    std::string_view part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (n == 3) return false;
    auto v = parsePart(part);
    if (!v) return false;
    out[n++] = *v;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return n == 3;
}

// No home folder means no stamp: the check is then simply skipped.
std::optional<std::string> stampPath(const Context& ctx) {
  try {
    return ctx.Home() + "/.vidrune/last_update_check";
  } catch (const Error&) {
    return std::nullopt;
  }
}

bool due(const Context& ctx) {
  auto path = stampPath(ctx);
  if (!path) return false;
  struct stat st {};
  if (::stat(path->c_str(), &st) != 0) return true;
  auto mtime = TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::seconds(st.st_mtim.tv_sec) +
                                                                         std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
  auto elapsed = ctx.now() - mtime;
  if (elapsed < TimePoint::duration::zero()) return false;  // a stamp from the future: wait
  return elapsed >= kInterval;
}

// Records the time of this check. The modification time is set from the run's clock so that
// the next run measures the 24 hours on the same clock. Best effort: a stamp that can't be
// written only means the next run checks again.
void stamp(const Context& ctx) {
  auto path = stampPath(ctx);
  if (!path) return;
  platform::WriteFileAtomic(*path, kStampContent, ctx.now());
}

}  // namespace

std::string Latest(const Context& ctx, const std::string& baseURL, std::chrono::milliseconds timeout) {
  std::string base = baseURL;
  while (!base.empty() && base.back() == '/') base.pop_back();
  client::HttpRequest req;
  req.method = "GET";
  req.url = base + "/cli/version";
  client::FetchOptions opts;
  opts.timeout = timeout;
  opts.maxBytes = kMaxVersionBytes;
  client::HttpResult res = client::Fetch(ctx, req, opts);
  using Outcome = client::HttpResult::Outcome;
  if (res.outcome == Outcome::BadURL || res.outcome == Outcome::RequestFailed) throw LocalError(res.error);
  if (res.status != 200) throw LocalError(fmt::format("version endpoint returned HTTP {}", res.status));
  if (res.outcome == Outcome::ReadFailed) throw LocalError(res.error);
  return text::TrimSpace(res.body);
}

bool IsSemver(std::string_view text) {
  int64_t parts[3];
  return splitVersion(text, parts);
}

int Compare(std::string_view a, std::string_view b) {
  int64_t pa[3] = {0, 0, 0}, pb[3] = {0, 0, 0};
  splitVersion(a, pa);
  splitVersion(b, pb);
  for (int i = 0; i < 3; ++i) {
    if (pa[i] > pb[i]) return 1;
    if (pa[i] < pb[i]) return -1;
  }
  return 0;
}

bool IsNewer(std::string_view candidate, std::string_view current) {
  return IsSemver(candidate) && IsSemver(current) && Compare(candidate, current) > 0;
}

std::unique_ptr<Check> Check::Start(const Context& ctx, const std::string& baseURL, const std::string& version,
                                    std::chrono::milliseconds timeout) {
  if (!ctx.Env("VIDRUNE_NO_UPDATE_CHECK").empty()) return nullptr;
  if (!IsSemver(version)) return nullptr;  // development builds never check
  if (!due(ctx)) return nullptr;
  stamp(ctx);  // before the request: a failed or slow check also waits a day
  std::unique_ptr<Check> check(new Check(ctx, version));
  check->asking_ = std::thread([c = check.get(), baseURL, timeout] {
    try {
      c->latest_ = Latest(c->ctx_, baseURL, timeout);
    } catch (const std::exception&) {
      // Every failure of the check is silent.
    }
  });
  return check;
}

void Check::Finish() {
  if (!asking_.joinable()) return;
  asking_.join();
  if (!IsNewer(latest_, version_)) return;
  if (ctx_.JSONErrors()) {
    const std::string text =
        fmt::format("vidrune {} is available (current {}). Run: vidrune update", latest_, version_);
    *ctx_.err << output::NoticeLine(text, {{"command", "vidrune update"}}) << '\n';
  } else {
    *ctx_.err << fmt::format("\n\u2B06 vidrune {} is available (current {}). Run: vidrune update\n\n", latest_,
                             version_);
  }
  ctx_.err->flush();
}

void MaybeNotify(const Context& ctx, const std::string& baseURL, const std::string& version,
                 std::chrono::milliseconds timeout) {
  if (auto check = Check::Start(ctx, baseURL, version, timeout)) check->Finish();
}

}  // namespace vidrune::updatecheck
