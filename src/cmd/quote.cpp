// `quote`: the exact credit cost of one planned generation, computed by the service.
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "client/client.hpp"
#include "cmd/commands.hpp"
#include "cmd/helpers.hpp"
#include "cmd/renderers.hpp"
#include "cmd/reply_fields.hpp"
#include "output/output.hpp"

namespace vidrune::cmd {

namespace {

// One quote as the service computed it. `credits` is the price of the base video, and
// `totalCredits` arrives ready made: nothing here adds up the price, the surcharge and the enhance
// fee.
struct quoteReply {
  std::string model;
  std::string resolution;
  int64_t duration = 0;
  int64_t credits = 0;
  int64_t socialDownloadSurcharge = 0;
  // Empty when the quote has no super-resolution. renderQuote tests this text and not
  // `enhanceCredits`, so a tier with a fee of 0 still gets its line.
  std::string enhanceTarget;
  int64_t enhanceCredits = 0;
  bool enhanceBlocked = false;
  int64_t totalCredits = 0;
  int64_t remainingCredits = 0;
  bool sufficient = false;
  bool premiumBlocked = false;
};

// The reply as a fixed record; nullopt when the payload or a member has another shape.
std::optional<quoteReply> decodeQuote(std::string_view payload) {
  std::optional<reply::Json> obj = reply::object(payload);
  if (!obj) return std::nullopt;
  quoteReply q;
  const reply::Json& v = *obj;
  // One member that a reader refuses rejects the whole quote, so a price is never shown beside
  // values that were left at their defaults because reading stopped.
  if (!reply::readString(v, "model", q.model) || !reply::readString(v, "resolution", q.resolution) ||
      !reply::readInt(v, "duration", q.duration) || !reply::readInt(v, "credits", q.credits) ||
      !reply::readInt(v, "socialDownloadSurcharge", q.socialDownloadSurcharge) ||
      !reply::readString(v, "enhanceTarget", q.enhanceTarget) ||
      !reply::readInt(v, "enhanceCredits", q.enhanceCredits) ||
      !reply::readBool(v, "enhanceBlocked", q.enhanceBlocked) || !reply::readInt(v, "totalCredits", q.totalCredits) ||
      !reply::readInt(v, "remainingCredits", q.remainingCredits) || !reply::readBool(v, "sufficient", q.sufficient) ||
      !reply::readBool(v, "premiumBlocked", q.premiumBlocked)) {
    return std::nullopt;
  }
  return q;
}

}  // namespace

// Prints the base price, then a line for each extra that applies, the balance, the plan warnings
// and last the figure to submit. A payload that does not decode is printed as it came.
void renderQuote(output::Output& out, std::string_view payload) {
  auto q = decodeQuote(payload);
  if (!q) {
    out.Line(payload);
    return;
  }
  out.Line(fmt::format("{}  {}  {}s  →  {} credits", q->model, q->resolution, q->duration, q->credits));
  // This line and the enhance line both end in the final total, not in a running sum. With a base
  // of 318, a surcharge of 10, an enhance fee of 20 and a total of 348, both lines say 348.
  if (q->socialDownloadSurcharge > 0) {
    out.Line(
        fmt::format("  + {} download surcharge  →  total {} credits", q->socialDownloadSurcharge, q->totalCredits));
  }
  if (!q->enhanceTarget.empty()) {
    out.Line(fmt::format("  + {} enhance ({}, charged after the base video)  →  total {} credits", q->enhanceCredits,
                         q->enhanceTarget, q->totalCredits));
  }
  // The verdict is the service's `sufficient` flag; the balance and the total are not compared
  // here.
  out.Line(fmt::format("Balance: {} credits ({})", q->remainingCredits, q->sufficient ? "sufficient" : "INSUFFICIENT"));
  // The two plan flags are independent, so both warnings can appear. They only add lines, and the
  // closing line is printed either way.
  if (q->premiumBlocked) out.Line("⚠  Premium model — requires a paid plan; free users are rejected on submit.");
  if (q->enhanceBlocked) {
    out.Line(
        "⚠  Super-resolution requires a paid plan — free users are rejected on submit; upgrade to enable --enhance.");
  }
  // Uses the total and not `credits`, because submission is refused when the real cost is higher
  // than the confirmed figure. With a base of 80 and a surcharge of 10, passing 80 would fall
  // short of the 90 charged.
  out.Line(fmt::format("Confirm with the user, then submit with --expected-credits {}", q->totalCredits));
}

namespace {

// Works for a string shorter than the prefix too: compare clamps the length to what is there,
// finds the two unequal and does not throw.
bool hasPrefix(const std::string& s, std::string_view prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

constexpr const char* kQuoteLong =
    "Return the exact credit cost of a specific generation (model + resolution +\n"
    "duration), without generating anything and without spending credits.\n"
    "\n"
    "Use this to quote a paid command: pass the SAME parameters you will pass to\n"
    "replicate / product_video, show the user the returned totalCredits, then submit\n"
    "with --expected-credits <totalCredits>. The server does all the math (per-second\n"
    "rates, download surcharge), so you never compute credits yourself.\n"
    "\n"
    "For a TikTok/Douyin replicate, pass --url (the +download surcharge is auto-added)\n"
    "or --social.\n"
    "\n"
    "For super-resolution, pass --enhance 720p|1080p|2k (must be strictly higher than\n"
    "--resolution). The returned totalCredits then includes the deferred enhance fee, and\n"
    "enhanceBlocked=true flags a FREE user whose submit would be rejected (upgrade needed).\n"
    "\n"
    "Examples:\n"
    "  vidrune quote --model veo3.1fast --resolution 1080p --duration 16\n"
    "  vidrune quote --model seedance2 --resolution 720p --duration 8 --url "
    "\"https://www.tiktok.com/@shopdemo/video/7351234567890123456\"\n"
    "  vidrune quote --model seedance2 --resolution 720p --duration 8 --social\n"
    "  vidrune quote --model seedance2 --resolution 480p --duration 8 --enhance 1080p";

}  // namespace

// The link serves only to find out whether the download surcharge applies; it is not among the
// parameters sent. A refused enhance tier ends the call before any request.
void quoteRun(const QuoteOptions& o, Deps& d) {
  std::string url = o.url;
  validateEnhanceTarget(o.enhance);

  // Starts from the flag and can only be raised afterwards, so `--social` holds even when the link
  // is not a social one.
  bool social = o.social;
  if (!url.empty()) {
    // Gives a link typed without a scheme a full form before IsSocialURL looks at it. `url` is a
    // copy because the options are const.
    if (!hasPrefix(url, "http://") && !hasPrefix(url, "https://")) url = "https://" + url;
    if (client::IsSocialURL(url)) social = true;
  }

  // Empty values are left out by Get.
  client::Params params = {{"model", o.model},
                           {"resolution", o.resolution},
                           {"duration", o.duration},
                           {"enhance_target", o.enhance}};
  // Added only when true, so an ordinary quote carries no `social` parameter at all.
  if (social) params["social"] = "true";

  // Declared outside the try block because it is printed after it.
  client::APIResponse resp;
  try {
    resp = d.client().Get("/api/quarvine/quote", params);
  } catch (...) {
    // Has to end by throwing. If it returned, control would go on to PrintData with a `resp` that
    // no request had filled.
    enrichModelError(std::current_exception());
  }
  d.out.PrintData(resp.Data, renderQuote);
}

void registerQuote(cli::Command& root, Deps& d) {
  const char* shortHelp = "Get the exact credit cost for a model + resolution + duration";
  cli::Command& self = root.AddLazyCommand("quote", shortHelp, [&d](cli::Command& cmd) {
    auto opts = std::make_shared<QuoteOptions>();
    cmd.longHelp = kQuoteLong;
    auto& f = cmd.Flags();
    f.String("model", &opts->model, "grok_imagine", "Model value (see 'vidrune models')");
    f.String("resolution", &opts->resolution, "720p", "Resolution: 480p | 720p | 1080p | 4K (model-dependent)");
    // Kept as text so that empty can mean "not given": Get then leaves the parameter out and the
    // service picks the duration. A numeric default of 0 could not be told from a real value.
    f.String("duration", &opts->duration, "", "Duration in seconds (defaults to the model's max/last if omitted)")
        .NumberText();
    f.String("url", &opts->url, "",
             "Optional: a TikTok/Douyin link auto-adds the download surcharge (to quote a replicate)");
    f.Bool("social", &opts->social, false, "Force-add the TikTok/Douyin download surcharge without a URL");
    f.String(
        "enhance", &opts->enhance, "",
        "Optional super-resolution tier: 720p | 1080p | 2k (must be strictly higher than --resolution). Adds the "
        "deferred enhance fee to totalCredits; enhanceBlocked=true means a FREE user would be rejected on submit.");
    cmd.run = [opts, &d](cli::Command&, const std::vector<std::string>&) { quoteRun(*opts, d); };
  });
  // Neither `spends` nor `asTask` is set, since a quote costs nothing and its answer comes back in
  // the same call.
  self.tool = {.toolset = "video",
               .note = "For the user to approve first; remainingCredits is the balance.",
               .order = 2};
}

}  // namespace vidrune::cmd
