// The generation, pricing and task endpoints: what the service checks, what it charges, and
// the tasks it starts.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "build_config.hpp"
#include "sandbox/hash.hpp"
#include "sandbox/state.hpp"

namespace vidrune::sandbox {
namespace {

using Json = nlohmann::json;

// Languages a video submission may name. An empty lang is accepted too, and videoTask then records
// "en".
const std::vector<std::string> kVideoLangs = {"en", "zh", "fr", "de", "ms", "vi", "th", "ja", "ko", "id", "fil", "es"};
const std::vector<std::string> kImageRatios = {"1:1", "16:9", "9:16", "4:3", "3:4"};
const std::vector<std::string> kImageSizes = {"1K", "2K", "4K"};
const std::vector<std::string> kTaskTypes = {"replicate", "product", "breakdown", "download"};
// Statuses the task list can be filtered by. Images have their own list below, so status=pending
// is refused for images and status=init is refused for the other types.
const std::vector<std::string> kTaskStatuses = {"pending",   "processing", "enhancing",
                                                "completed", "failed",     "cancelled"};
const std::vector<std::string> kImageStatuses = {"init", "processing", "completed", "failed"};

// The match is exact and case-sensitive, so an image size of "2k" is refused although "2K" is
// offered.
bool contains(const std::vector<std::string>& list, const std::string& v) {
  return std::find(list.begin(), list.end(), v) != list.end();
}

// Reads a signed whole number that must fill the whole string: "12" and "-5" parse, while "",
// "12a", " 12" and "+12" do not. Range checks are left to the callers.
std::optional<int64_t> parseInt(const std::string& s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars stops quietly at the first character it cannot use, so comparing p with the end is
  // what rejects "12a". A value too large for int64_t is reported through ec.
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// A number as JSON or a form field carries it; fractions are allowed (the ceiling is compared
// as a number).
std::optional<double> parseNumber(const std::string& s) {
  // On an empty string strtod leaves end at the start, which is also the end of the string, so
  // without this test "" would read as 0.
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  // Infinity and NaN are refused as well. A NaN ceiling would make the comparison in creditLimits
  // false for any cost and so switch the ceiling off.
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

bool isSocial(const std::string& link) {
  // Empty entries are skipped because find("") succeeds on every string, which would make any link
  // count as social.
  for (const char* d : build::kSocialDomains)
    if (*d && link.find(d) != std::string::npos) return true;
  return false;
}

std::string sourceOf(const std::string& link) {
  if (link.find("douyin.com") != std::string::npos) return "douyin";
  if (link.find("tiktok.com") != std::string::npos) return "tiktok";
  return "url";
}

// Why a task read's type is missing or unknown (empty when it is one of kTaskTypes); `more`
// follows the list of types in the second case.
std::string badTaskType(const std::string& type, const char* more = "") {
  if (type.empty()) return fmt::format("type is required ({})", fmt::join(kTaskTypes, " | "));
  if (!contains(kTaskTypes, type))
    return fmt::format("type \"{}\" is not one of: {}{}", type, fmt::join(kTaskTypes, " | "), more);
  return "";
}

// The marker may stand anywhere in the text. "sandbox-enhance-fail" does not contain
// "sandbox-fail", so the two markers work independently.
bool failsOnPurpose(const std::string& text) { return text.find("sandbox-fail") != std::string::npos; }

// Page and limit of a list request: limit 1..100 (default 20), page from 1 (default 1).
std::optional<std::pair<int64_t, int64_t>> paging(const Fields& q, std::string* why) {
  // An empty value is treated like an absent one and takes the default, while limit=0 or page=0 is
  // refused below.
  const std::string ls = q.First("limit"), ps = q.First("page");
  auto limit = ls.empty() ? std::optional<int64_t>(20) : parseInt(ls);
  auto page = ps.empty() ? std::optional<int64_t>(1) : parseInt(ps);
  // The upper bounds on both numbers also keep the offset in pageOf small: (1000000 - 1) * 100 is
  // 99999900, far from overflowing.
  if (!limit || *limit < 1 || *limit > 100) {
    *why = fmt::format("limit \"{}\" must be a whole number from 1 to 100", ls);
    return std::nullopt;
  }
  if (!page || *page < 1 || *page > 1000000) {
    *why = fmt::format("page \"{}\" must be a whole number from 1 to 1000000", ps);
    return std::nullopt;
  }
  // The pair holds page first and limit second, the reverse of the order they are checked in;
  // newestPage relies on it.
  return std::make_pair(*page, *limit);
}

// Copies out one page of an already filtered list. With 45 entries, page 3 and limit 20, start is
// 40 and entries 40 to 44 are returned. A page past the end gives an empty array with the true
// total, not an error.
Json pageOf(const std::vector<Json>& all, int64_t page, int64_t limit, const char* key) {
  Json items = Json::array();
  const int64_t start = (page - 1) * limit;
  for (int64_t i = start; i < static_cast<int64_t>(all.size()) && i < start + limit; ++i) items.push_back(all[i]);
  return {{key, items},
          {"pagination", {{"page", page}, {"limit", limit}, {"total", static_cast<int64_t>(all.size())}}}};
}

// One page of a type's tasks, newest first; with a status in the query, those in it only (it must
// be one of `statuses`).
Outcome newestPage(const TaskBook& book, const std::string& baseURL, const Fields& q, const std::string& type,
                   const std::vector<std::string>& statuses, const char* key) {
  const std::string status = q.First("status");
  if (!status.empty() && !contains(statuses, status))
    return Outcome::Refuse(fmt::format("status \"{}\" is not one of: {}", status, fmt::join(statuses, " | ")));
  std::string why;
  auto pl = paging(q, &why);
  if (!pl) return Outcome::Refuse(why);
  std::vector<Json> all;
  // Filtering comes before paging, so the total counts the matching tasks only. The caller must
  // hold the lock and have advanced the book, or the statuses compared here may be out of date.
  for (const Task* t : book.Newest(type))
    if (status.empty() || t->status == status) all.push_back(book.View(*t, baseURL));
  return Outcome::Data(pageOf(all, pl->first, pl->second, key));
}

// A plausible finished analysis, the same for the same link.
Json analysisOf(const std::string& link) {
  // The generator is seeded from the link alone. Each draw moves it on, so adding, removing or
  // reordering draws changes the analysis of every link. The braced lists below are evaluated left
  // to right, which keeps the order of their draws fixed.
  Rng r(Mix(0xb7eac4d0, HashText(link)));
  static const char* hooks[] = {"Close-up of the product in use within the first second", "Before/after split screen",
                                "Creator asks a question straight to camera", "Unboxing with a fast zoom"};
  static const char* moods[] = {"upbeat", "calm", "energetic", "dreamy"};
  const int scenes = 3 + static_cast<int>(r.Below(3));
  Json list = Json::array();
  // Running sum of the scene lengths, kept unrounded. A scene's end and the next scene's start
  // round the same sum, so the scenes join without gaps, and durationSec equals the last end.
  double t = 0;
  for (int i = 0; i < scenes; ++i) {
    double len = 2.0 + static_cast<double>(r.Below(40)) / 10.0;
    list.push_back(
        {{"index", i + 1},
         {"start", std::round(t * 10) / 10},
         {"end", std::round((t + len) * 10) / 10},
         {"shot", i == 0 ? "close-up" : (i % 2 ? "medium" : "wide")},
         {"description", fmt::format("Scene {}: the product shown from a new angle with on-screen text", i + 1)}});
    t += len;
  }
  return {{"title", fmt::format("Sandbox analysis {}", r.Below(10000))},
          {"durationSec", std::round(t * 10) / 10},
          {"hook", hooks[r.Below(4)]},
          {"scenes", list},
          {"script",
           {"Hook: show the problem in one shot.", "Demo: the product solves it.", "Call to action: tap the cart."}},
          {"music",
           {{"title", fmt::format("Track {}", r.Below(900) + 100)},
            {"mood", moods[r.Below(4)]},
            {"bpm", 90 + r.Below(50)}}},
          {"sellingPoints", {"easy to use", "looks premium", "good value"}}};
}

// What a video submission asks for, checked piece by piece.
struct VideoOrder {
  std::string endpoint;  // replicate, replicate_from_social or product_video
  std::string link;      // the video to copy; none for product_video
  // The aspect ratio, such as "9:16", not a resolution; it is "9:16" when the form has no size.
  std::string size;
  std::string lang;
  // Also carries the markers that make a task, or its enhancement, fail on purpose.
  std::string prompt;
  // Links and uploads together, filled in by productImages.
  int images = 0;
  bool social() const { return endpoint == "replicate_from_social"; }
};

// The video a replicate request copies: a direct link, or a TikTok or Douyin one.
std::optional<Outcome> videoSource(const Fields& f, VideoOrder& order) {
  // Fills order.link and returns nothing on success, or the refusal to send. A product_video
  // request matches neither branch and keeps an empty link, which videoTask later reads as the
  // "images" mode.
  if (order.social()) {
    order.link = f.First("tiktok_douyin_url");
    if (order.link.empty()) return Outcome::Refuse("tiktok_douyin_url is required");
    if (!isSocial(order.link))
      return Outcome::Refuse(
          "tiktok_douyin_url must be a TikTok or Douyin link; send a direct video link to /replicate");
  } else if (order.endpoint == "replicate") {
    order.link = f.First("video_url");
    if (order.link.empty()) return Outcome::Refuse("video_url is required");
  }
  return std::nullopt;
}

// The product images, linked or uploaded: from 1 to 9.
std::optional<Outcome> productImages(const Fields& f, VideoOrder& order) {
  // Two links and one upload count as 3. The upload count is looked up with count first because at
  // throws when no file was sent under that name.
  order.images = static_cast<int>(f.All("item_image").size()) +
                 (f.fileParts.count("item_image") ? f.fileParts.at("item_image") : 0);
  if (order.images == 0) return Outcome::Refuse("at least one product image (item_image) is required");
  if (order.images > 9)
    return Outcome::Refuse(fmt::format("too many product images: at most 9 (got {})", order.images));
  return std::nullopt;
}

// The aspect ratio the model offers, and a language the service speaks.
std::optional<Outcome> videoLook(const Model& model, const VideoOrder& order) {
  // The choice depends on the model: grok_imagine offers only 9:16, so 16:9 is refused there and
  // accepted for the others.
  if (!contains(model.aspectRatios, order.size))
    return Outcome::Refuse(fmt::format("size \"{}\" is not offered by {}; choose one of: {}", order.size, model.value,
                                       fmt::join(model.aspectRatios, ", ")));
  if (!order.lang.empty() && !contains(kVideoLangs, order.lang))
    return Outcome::Refuse(
        fmt::format("lang \"{}\" is not supported; choose one of: {}", order.lang, fmt::join(kVideoLangs, " ")));
  return std::nullopt;
}

// What the free plan does not allow: a premium model, or super-resolution.
std::optional<Outcome> planLimits(const Cost& c) {
  // The model is checked before super-resolution, so a request blocked for both reasons is told
  // about the model. The refusal carries the models that are not premium, for the client to offer
  // instead.
  if (c.premiumBlocked) {
    Json usable = Json::array();
    for (const auto& m : sandbox::Models())
      if (!m.premium) usable.push_back({{"value", m.value}, {"label", m.label}});
    return Outcome::Refuse(fmt::format("model {} requires a paid plan; upgrade, or pick a model open to the free plan",
                                       c.model),
                           {{"reason", "premium_required"}, {"available", usable}});
  }
  if (c.enhanceBlocked)
    return Outcome::Refuse("super-resolution (enhance_target) requires a paid plan; upgrade, or submit without it",
                           {{"reason", "enhance_requires_paid_plan"}});
  return std::nullopt;
}

// The cost against the approved ceiling (expected_credits, when given) and the balance.
std::optional<Outcome> creditLimits(const Fields& f, const Cost& c, int64_t balance) {
  // The ceiling is compared with the full total, surcharge and enhancement included, and before
  // the balance. With a cost of 90, an approved 80 gives a 409, while 90 passes and goes on to the
  // balance check.
  if (f.Has("expected_credits")) {
    auto expected = parseNumber(f.First("expected_credits"));
    // A ceiling that is present but unreadable is refused rather than ignored, so that a typing
    // error cannot drop the caller's limit.
    if (!expected) return Outcome::Refuse("expected_credits must be a number");
    if (static_cast<double>(c.total) > *expected)
      return Outcome::Refuse(fmt::format("The real cost is {} credits, higher than the approved {}.", c.total,
                                         f.First("expected_credits")),
                             {{"reason", "credits_mismatch"}, {"expected", *expected}, {"actual", c.total}}, 409);
  }
  // A balance equal to the cost is enough and leaves 0.
  if (balance < c.total)
    return Outcome::Refuse(fmt::format("insufficient credits: this generation costs {} credits and the balance is {}",
                                       c.total, balance),
                           {{"reason", "insufficient_credits"}, {"required", c.total}, {"remainingCredits", balance}},
                           402);
  return std::nullopt;
}

// Builds the task without an id or status; the reply takes both from the task that Add returns.
Task videoTask(const VideoOrder& order, const Cost& c) {
  Task t;
  // Both replicate endpoints are stored under one type, so a read with type=replicate finds
  // either. The generationMode entry keeps them apart as "social" or "video_url".
  t.type = order.endpoint == "product_video" ? "product" : "replicate";
  t.failOnPurpose = failsOnPurpose(order.prompt) || failsOnPurpose(order.link);
  // Read from the prompt only, whereas the general marker above also counts in the link.
  t.enhanceFailOnPurpose = order.prompt.find("sandbox-enhance-fail") != std::string::npos;
  t.enhance = c.enhanceTarget;
  t.chargedCredits = c.total;
  // This amount is already part of chargedCredits, not an addition to it.
  t.enhanceCredits = c.enhanceCredits;
  t.info = {{"model", c.model},
            {"resolution", c.resolution},
            {"duration", c.duration},
            {"size", order.size},
            {"lang", order.lang.empty() ? "en" : order.lang},
            {"prompt", order.prompt},
            {"generationMode", order.social() ? "social" : (order.link.empty() ? "images" : "video_url")},
            {"imageCount", order.images}};
  // Without a source video both keys are left out, not set to empty strings.
  if (!order.link.empty()) {
    t.info["originalUrl"] = order.link;
    t.info["source"] = sourceOf(order.link);
  }
  return t;
}

// Expects the balance after the charge. "credits" is the generation alone, and "totalCredits" adds
// the surcharge and the enhancement fee.
Json videoReply(const Task& added, const Cost& c, int64_t balance) {
  Json reply = {{"taskId", added.id},
                {"status", added.status},
                {"model", c.model},
                {"duration", c.duration},
                {"resolution", c.resolution},
                {"credits", c.credits},
                {"socialDownloadSurcharge", c.surcharge},
                {"totalCredits", c.total},
                {"remainingCredits", balance}};
  // The enhancement keys appear only when super-resolution was asked for.
  if (!c.enhanceTarget.empty()) {
    reply["enhanceTarget"] = c.enhanceTarget;
    reply["enhanceCredits"] = c.enhanceCredits;
  }
  return reply;
}

}  // namespace

// A missing key and an empty value both give "", so callers that must tell them apart ask Has
// first.
std::string Fields::First(const std::string& key) const {
  auto it = values.find(key);
  return it == values.end() ? std::string() : it->second;
}

// Gives an empty vector for a missing key, so callers can count the result without a check.
std::vector<std::string> Fields::All(const std::string& key) const {
  std::vector<std::string> out;
  auto [a, b] = values.equal_range(key);
  for (auto it = a; it != b; ++it) out.push_back(it->second);
  return out;
}

// The clock is copied into clock_ and then moved into book_, so clock_ must be initialised first;
// members are initialised in the order the class declares them. The callback returns credits to
// balance_ without locking, so book_ may run it only while mu_ is held. It captures this, which
// ties the book to this one object.
Sandbox::Sandbox(Settings settings, Clock clock)
    : settings_(settings),
      clock_(clock),
      balance_(settings.credits),
      book_(std::move(clock), settings.speed, [this](int64_t credits) { balance_ += credits; }) {}

// Set this before links are handed out: Download stores the finished link in its task, and a later
// change does not rewrite it.
void Sandbox::SetBaseURL(std::string url) {
  std::lock_guard lock(mu_);
  baseURL_ = std::move(url);
}

int64_t Sandbox::Balance() {
  std::lock_guard lock(mu_);
  // The endpoint methods below open the same way: take the lock, then advance the book. Advancing
  // first brings tasks up to date, so that credits the book gives back are in balance_ before it
  // is read.
  book_.Advance();
  return balance_;
}

Outcome Sandbox::Models() {
  std::lock_guard lock(mu_);
  book_.Advance();
  Json list = Json::array();
  // The namespace must be spelled out, since inside this class plain Models means the member
  // function.
  for (const auto& m : sandbox::Models()) list.push_back(ModelJSON(m));
  return Outcome::Data({{"models", list},
                        {"remainingCredits", balance_},
                        {"socialDownloadSurcharge", kSocialSurcharge},
                        {"userTier", settings_.paidTier ? "paid" : "free"}});
}

// Prices a request without charging or adding a task. Only what Price refuses is refused here; a
// plan limit or a low balance shows up as a flag in the quote.
Outcome Sandbox::Quote(const Fields& q) {
  std::lock_guard lock(mu_);
  book_.Advance();
  // Only "true" and "1" switch the surcharge on. A submission takes this from its endpoint
  // instead.
  const std::string social = q.First("social");
  CostRequest req{q.First("model"),          q.First("resolution"),
                  q.First("duration"),       social == "true" || social == "1",
                  q.First("enhance_target"), settings_.paidTier};
  CostResult r = Price(req);
  if (!r.cost) return Outcome::From(r.refusal);
  return Outcome::Data(QuoteJSON(*r.cost, balance_));
}

// Runs the checks in a fixed order and sends the first refusal, so nothing is charged until all
// have passed. The lock is held from the balance check to the charge, so two requests cannot spend
// the same credits.
Outcome Sandbox::SubmitVideo(const std::string& endpoint, const Fields& f) {
  std::lock_guard lock(mu_);
  book_.Advance();
  // The values follow the order of the fields in VideoOrder. The link starts empty and the image
  // count at 0; the next two checks fill them in.
  VideoOrder order{endpoint, {}, f.Has("size") ? f.First("size") : "9:16", f.First("lang"), f.First("prompt"), 0};
  if (auto bad = videoSource(f, order)) return *bad;
  if (auto bad = productImages(f, order)) return *bad;

  CostRequest req{f.First("model"), f.First("resolution"),     f.First("duration"),
                  order.social(),   f.First("enhance_target"), settings_.paidTier};
  CostResult priced = Price(req);
  if (!priced.cost) return Outcome::From(priced.refusal);
  const Cost& c = *priced.cost;
  // FindModel cannot return null here, because c.model is the name of a model that Price has just
  // found.
  if (auto bad = videoLook(*FindModel(c.model), order)) return *bad;
  if (auto bad = planLimits(c)) return *bad;
  if (auto bad = creditLimits(f, c, balance_)) return *bad;

  // The charge comes before the reply is built, so remainingCredits shows what is left: 1000
  // credits less a 90-credit video gives 910.
  balance_ -= c.total;
  const Task& added = book_.Add(videoTask(order, c));
  return Outcome::Data(videoReply(added, c, balance_));
}

Outcome Sandbox::SubmitImage(const Fields& f) {
  std::lock_guard lock(mu_);
  book_.Advance();
  const std::string prompt = f.First("prompt");
  if (prompt.empty()) return Outcome::Refuse("prompt is required");
  // Reference images are optional, so 0 is accepted; links and uploads share the limit of 5.
  const int refs =
      static_cast<int>(f.All("image_urls").size()) + (f.fileParts.count("images") ? f.fileParts.at("images") : 0);
  if (refs > 5) return Outcome::Refuse(fmt::format("too many reference images: max 5 allowed (got {})", refs));
  // Here, and for size and model below, an empty value takes the default.
  const std::string ratio = f.First("aspect_ratio").empty() ? "1:1" : f.First("aspect_ratio");
  if (!contains(kImageRatios, ratio))
    return Outcome::Refuse(
        fmt::format("aspect_ratio \"{}\" is not supported; choose one of: {}", ratio, fmt::join(kImageRatios, ", ")));
  const std::string size = f.First("size").empty() ? "1K" : f.First("size");
  if (!contains(kImageSizes, size))
    return Outcome::Refuse(
        fmt::format("size \"{}\" is not supported; choose one of: {}", size, fmt::join(kImageSizes, ", ")));
  const std::string model = f.First("model").empty() ? "gptimage2" : f.First("model");
  // An image has a flat price by model. The size and the reference images do not change it, and
  // Price is not involved.
  int64_t cost = 0;
  if (model == "gptimage2") {
    cost = 4;
  } else if (model == "nanobana2") {
    cost = 6;
  } else {
    return Outcome::Refuse(fmt::format("image model \"{}\" is not available; choose gptimage2 or nanobana2", model));
  }
  // Checked after the other fields, so a bad field is reported before a low balance.
  if (balance_ < cost)
    return Outcome::Refuse(fmt::format("insufficient credits: an image costs {} credits and the balance is {}", cost,
                                       balance_),
                           {{"reason", "insufficient_credits"}, {"required", cost}, {"remainingCredits", balance_}},
                           402);
  Task t;
  t.type = "image";
  t.failOnPurpose = failsOnPurpose(prompt);
  t.chargedCredits = cost;
  t.info = {{"prompt", prompt}, {"aspectRatio", ratio}, {"size", size}, {"model", model}, {"referenceCount", refs}};
  balance_ -= cost;
  const Task& added = book_.Add(std::move(t));
  return Outcome::Data({{"id", added.id},
                        {"status", added.status},
                        {"costCredits", cost},
                        {"prompt", prompt},
                        {"aspectRatio", ratio},
                        {"model", model},
                        {"remainingCredits", balance_}});
}

Outcome Sandbox::Images(const Fields& q) {
  std::lock_guard lock(mu_);
  book_.Advance();
  // An id takes precedence: status, page and limit are then ignored.
  if (q.Has("id")) {
    auto id = parseInt(q.First("id"));
    if (!id) return Outcome::Refuse(fmt::format("id \"{}\" is not a task id", q.First("id")));
    Task* t = book_.Find(*id);
    // A task of another type gets the same 404 as an unknown id, so this endpoint shows image
    // tasks only.
    if (!t || t->type != "image") return Outcome::Refuse(fmt::format("image task {} not found", *id), nullptr, 404);
    return Outcome::Data(book_.View(*t, baseURL_));
  }
  return newestPage(book_, baseURL_, q, "image", kImageStatuses, "images");
}

// Keeps one current task per link. A repeated request gets the finished result or the status of
// the running task; only a failed task leads to a new one. No credits are charged.
Outcome Sandbox::Breakdown(const Fields& f) {
  std::lock_guard lock(mu_);
  book_.Advance();
  const std::string link = f.First("video_url");
  if (link.empty()) return Outcome::Refuse("video_url is required");
  auto known = breakdownByLink_.find(link);
  if (known != breakdownByLink_.end()) {
    const Task* t = book_.Find(known->second);
    if (t->status == "completed") {
      Json v = book_.View(*t, baseURL_);
      return Outcome::Data({{"taskId", t->id}, {"status", "completed"}, {"cached", true}, {"result", v["result"]}});
    }
    if (t->status != "failed") return Outcome::Data({{"taskId", t->id}, {"status", t->status}});
  }
  Task t;
  t.type = "breakdown";
  t.failOnPurpose = failsOnPurpose(link);
  // The analysis is worked out at submission and stored with the task. It depends on the link
  // alone, so a retry after a failure stores the same one.
  t.info = {{"originalUrl", link}, {"source", sourceOf(link)}, {"analysis", analysisOf(link)}};
  const Task& added = book_.Add(std::move(t));
  // After a failure this replaces the old task's id, so later requests follow the new task.
  breakdownByLink_[link] = added.id;
  return Outcome::Data({{"taskId", added.id}, {"status", added.status}});
}

// Answers with the link at once, while also adding a task that can be read later under
// type=download. No credits are charged.
Outcome Sandbox::Download(const Fields& f) {
  std::lock_guard lock(mu_);
  book_.Advance();
  const std::string link = f.First("tiktok_douyin_url");
  if (link.empty()) return Outcome::Refuse("tiktok_douyin_url is required");
  if (!isSocial(link)) return Outcome::Refuse("only TikTok or Douyin video links can be downloaded");
  // Here the marker refuses the request directly and no task is added, unlike in the other
  // submissions.
  if (failsOnPurpose(link))
    return Outcome::Refuse("download failed: the video could not be fetched (the link contains sandbox-fail)");
  auto known = downloadByLink_.find(link);
  // A known link returns the stored address unchanged and adds no second task.
  if (known != downloadByLink_.end()) {
    const Task* t = book_.Find(known->second);
    return Outcome::Data({{"cached", true}, {"download", t->info["download"]}, {"taskId", t->id}, {"expiresIn", 3600}});
  }
  const uint64_t h = HashText(link);
  const std::string date = ISOTime(book_.Now());
  // Cuts the digits out of the date at fixed positions, turning YYYY-MM-DD into YYYYMMDD, so it
  // relies on ISOTime starting with that form.
  const std::string stamp = date.substr(0, 4) + date.substr(5, 2) + date.substr(8, 2);
  // Imitates a presigned storage link. The file name and signature come from the link's hash, not
  // from a key: four values of 16 hex digits make the 64 digits of a SHA-256 signature. Only the
  // date parts depend on the clock.
  const std::string signedLink = fmt::format(
      "{}/sandbox/media/dl-{:016x}.mp4?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=SANDBOX%2F{}%2Fauto%2Fs3%2F"
      "aws4_request&X-Amz-Date={}T000000Z&X-Amz-Expires=3600&X-Amz-SignedHeaders=host&X-Amz-Signature={:016x}{:016x}"
      "{:016x}{:016x}",
      baseURL_, h, stamp, stamp, Mix(h, 1), Mix(h, 2), Mix(h, 3), Mix(h, 4));
  Task t;
  t.type = "download";
  t.info = {{"originalUrl", link}, {"source", sourceOf(link)}, {"download", signedLink}};
  const Task& added = book_.Add(std::move(t));
  downloadByLink_[link] = added.id;
  return Outcome::Data({{"cached", false}, {"download", signedLink}, {"taskId", added.id}, {"expiresIn", 3600}});
}

Outcome Sandbox::TaskState(const Fields& q) {
  std::lock_guard lock(mu_);
  book_.Advance();
  const std::string type = q.First("type");
  // Image tasks are not among kTaskTypes, so type=image ends here, with a hint where to read them.
  if (std::string why = badTaskType(type, " (image tasks are read from /api/quarvine/image?id=)"); !why.empty())
    return Outcome::Refuse(std::move(why));
  auto id = parseInt(q.First("taskId"));
  if (!id) return Outcome::Refuse(fmt::format("taskId \"{}\" is not a task id", q.First("taskId")));
  Task* t = book_.Find(*id);
  // The type must match the task's own; a right id with the wrong type is reported as not found.
  if (!t || t->type != type) return Outcome::Refuse(fmt::format("{} task {} not found", type, *id), nullptr, 404);
  return Outcome::Data(book_.View(*t, baseURL_));
}

Outcome Sandbox::ListTasks(const Fields& q) {
  std::lock_guard lock(mu_);
  book_.Advance();
  const std::string type = q.First("type");
  // The type is checked before status and paging, so a request with several errors hears about the
  // type first.
  if (std::string why = badTaskType(type); !why.empty()) return Outcome::Refuse(std::move(why));
  return newestPage(book_, baseURL_, q, type, kTaskStatuses, "tasks");
}

}  // namespace vidrune::sandbox
