/*
 * Turns the command line into an Options value and holds the help text. ParseOptions walks the
 * arguments once, splits each flag into name and value, and passes the value to a setter looked up
 * by name. The setters check before they store and throw UsageError on a bad value. A flag given
 * twice keeps its last value.
 */
#include "sandbox/options.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "build_config.hpp"
#include "platform/error.hpp"

namespace vidrune::sandbox {
namespace {

// The whole string must be a number within lo and hi, both included. T is named by the caller, so
// the bounds convert to it. For an unsigned T, as with the seed, "-1" does not parse at all.
template <typename T>
T integer(const std::string& flag, const std::string& v, T lo, T hi) {
  T out{};
  auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
  if (v.empty() || ec != std::errc() || p != v.data() + v.size() || out < lo || out > hi)
    throw UsageError(fmt::format("invalid value \"{}\" for --{}: want a whole number from {} to {}", v, flag, lo, hi));
  return out;
}

}  // namespace

// The defaults are repeated here by hand, so a change to Options must be made here too. The text
// is a format string: a literal brace would have to be doubled.
std::string HelpText() {
  return fmt::format(
      "vidrune-sandbox: a local, stateful imitation of the vidrune service for trying, demonstrating\n"
      "and testing every vidrune command without a key, network or credits. State lives in memory.\n"
      "\n"
      "Usage:\n"
      "  vidrune-sandbox [flags]\n"
      "\n"
      "Flags:\n"
      "      --api-key KEY           the bearer key clients must send (default \"sk_test_sandbox\")\n"
      "      --credits N             starting credit balance (default 1000)\n"
      "  -h, --help                  show this help\n"
      "      --latency MS            milliseconds added before every reply, as a distant service\n"
      "                              takes them (default 0)\n"
      "      --latest-version V      what /cli/version answers (default \"{}\")\n"
      "      --port N                port on 127.0.0.1; 0 picks a free port (default 8787)\n"
      "      --seed N                seed of the generated data: same seed, same data (default 1)\n"
      "      --speed X               how many times faster than real time tasks run (default 1)\n"
      "      --tier free|paid        the user's plan (default \"paid\")\n"
      "\n"
      "The first line on standard output is \"listening on http://127.0.0.1:PORT\". Point vidrune at it:\n"
      "  VIDRUNE_BASE_URL=http://127.0.0.1:PORT VIDRUNE_API_KEY=sk_test_sandbox vidrune models --pretty\n"
      "A prompt or link containing sandbox-fail makes that task fail on purpose.\n",
      build::kVersion);
}

Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  o.latestVersion = build::kVersion;
  // The setters write to o through references, so the map must not outlive this call. A new value
  // flag needs one entry here and a line in the help text.
  const std::map<std::string, std::function<void(const std::string&)>> setters = {
      {"port", [&](const std::string& v) { o.port = integer<int>("port", v, 0, 65535); }},
      {"api-key",
       [&](const std::string& v) {
         if (v.empty()) throw UsageError("--api-key must not be empty");
         o.apiKey = v;
       }},
      {"credits", [&](const std::string& v) { o.credits = integer<int64_t>("credits", v, 0, 1000000000000LL); }},
      {"tier",
       [&](const std::string& v) {
         if (v != "free" && v != "paid")
           throw UsageError(fmt::format("invalid value \"{}\" for --tier: want free or paid", v));
         o.tier = v;
       }},
      {"speed",
       [&](const std::string& v) {
         char* end = nullptr;
         double s = std::strtod(v.c_str(), &end);
         // The end test rejects "2x", and isfinite rejects "inf" and "nan", which strtod accepts.
         // Fractions pass, so 0.5 runs tasks at half speed.
         if (v.empty() || end != v.c_str() + v.size() || !std::isfinite(s) || s <= 0 || s > 1e9)
           throw UsageError(fmt::format("invalid value \"{}\" for --speed: want a number above 0", v));
         o.speed = s;
       }},
      {"seed", [&](const std::string& v) { o.seed = integer<uint64_t>("seed", v, 0, UINT64_MAX); }},
      {"latency", [&](const std::string& v) { o.latencyMs = integer<int64_t>("latency", v, 0, 60000); }},
      {"latest-version",
       [&](const std::string& v) {
         if (v.empty()) throw UsageError("--latest-version must not be empty");
         o.latestVersion = v;
       }},
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") {
      // Parsing goes on after the help flag, so a bad argument later in the line still throws.
      o.help = true;
      continue;
    }
    // Refuses plain words, other short flags and a bare "--".
    if (a.rfind("--", 0) != 0 || a.size() == 2)
      throw UsageError(fmt::format("unexpected argument \"{}\" (see --help)", a));
    std::string name = a.substr(2), value;
    bool inline_ = false;
    // Only the first "=" splits, so "--api-key=a=b" gives the value "a=b".
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      inline_ = true;
    }
    auto it = setters.find(name);
    if (it == setters.end()) throw UsageError(fmt::format("unknown flag: --{} (see --help)", name));
    if (!inline_) {
      if (i + 1 >= args.size()) throw UsageError(fmt::format("flag needs an argument: --{}", name));
      // Takes the next argument whatever it looks like: in "--port --seed", "--seed" becomes the
      // port's value and is refused as a number.
      value = args[++i];
    }
    it->second(value);
  }
  return o;
}

}  // namespace vidrune::sandbox
