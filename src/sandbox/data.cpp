// The 46 data commands, driven by the compiled-in registry: its required parameters, modes and
// methods decide what is accepted; the replies are synthetic but deterministic (same seed, same
// request, same data) and consistent (an id shows the same entity in a list and in its detail).
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "korvane/registry.hpp"
#include "sandbox/catalog.hpp"
#include "sandbox/hash.hpp"
#include "sandbox/state.hpp"

namespace vidrune::sandbox {
namespace {

using Json = nlohmann::json;

const std::vector<std::string> kRegions = {"US", "GB", "DE", "ES", "FR", "IT", "JP", "MX",
                                           "BR", "ID", "MY", "PH", "SG", "TH", "VN"};
const char* currencyOf(const std::string& region) {
  static const std::map<std::string, const char*> c = {{"US", "USD"}, {"GB", "GBP"}, {"DE", "EUR"}, {"ES", "EUR"},
                                                       {"FR", "EUR"}, {"IT", "EUR"}, {"JP", "JPY"}, {"MX", "MXN"},
                                                       {"BR", "BRL"}, {"ID", "IDR"}, {"MY", "MYR"}, {"PH", "PHP"},
                                                       {"SG", "SGD"}, {"TH", "THB"}, {"VN", "VND"}};
  auto it = c.find(region);
  return it == c.end() ? "USD" : it->second;
}

const char* kFirst[] = {"Mia",  "Leo", "Ava", "Noah", "Zoe", "Kai",  "Luna", "Eli",
                        "Nora", "Ivy", "Max", "Ruby", "Sam", "Aria", "Finn", "Lily"};
const char* kWord[] = {"Glow",  "Daily", "Beauty", "Hacks", "Finds", "Home",
                       "Style", "Deals", "Studio", "Picks", "Vibes", "Lab"};
const char* kAdj[] = {"Velvet", "Ultra", "Pro",    "Mini",   "Classic", "Soft",
                      "Smart",  "Eco",   "Deluxe", "Travel", "Silky",   "Bold"};
const char* kSuffix[] = {"", " Set of 3", " with Gift Box", " (2-Pack)", ", Long-Lasting", ", Best Seller Edition"};
const char* kComment[] = {"Exactly as shown, love it!",
                          "Arrived fast and works great.",
                          "Good value for the price.",
                          "Color is a bit different from the video.",
                          "Bought a second one for my sister.",
                          "Packaging was damaged but the product is fine.",
                          "Would buy again."};

constexpr int64_t kBlock = 100000000000000000LL;  // ids keep region and category in digits 13-16
enum class Kind { Creator, Product, Seller, Video, Live, Comment, Hashtag, Music };
int64_t baseOf(Kind k) {
  switch (k) {
    case Kind::Creator: return 68 * kBlock;
    case Kind::Product: return 17 * kBlock;
    case Kind::Seller: return 74 * kBlock;
    case Kind::Video: return 73 * kBlock;
    case Kind::Live: return 72 * kBlock;
    case Kind::Comment: return 71 * kBlock;
    case Kind::Hashtag: return 16 * kBlock;
    case Kind::Music: return 69 * kBlock;
  }
  return 0;
}
const char* idKey(Kind k) {
  switch (k) {
    case Kind::Creator: return "user_id";
    case Kind::Product: return "product_id";
    case Kind::Seller: return "seller_id";
    case Kind::Video: return "video_id";
    case Kind::Live: return "room_id";
    case Kind::Comment: return "comment_id";
    case Kind::Hashtag: return "hashtag_id";
    case Kind::Music: return "music_id";
  }
  return "id";
}

int64_t makeId(Kind k, int region, int leaf, uint64_t h) {
  return baseOf(k) + static_cast<int64_t>(region) * 1000000000000000LL + static_cast<int64_t>(leaf) * 10000000000000LL +
         static_cast<int64_t>(h % 10000000000000ULL);
}
std::string regionOfId(int64_t id) {
  return kRegions[static_cast<size_t>((id % kBlock) / 1000000000000000LL) % kRegions.size()];
}
int leafOfId(int64_t id) {
  static const std::vector<int> leaves = LeavesUnder(-1);
  return leaves[static_cast<size_t>((id % 1000000000000000LL) / 10000000000000LL) % leaves.size()];
}
int leafSlot(int leafIndex) {
  static const std::vector<int> leaves = LeavesUnder(-1);
  return static_cast<int>(std::find(leaves.begin(), leaves.end(), leafIndex) - leaves.begin());
}

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
std::string slug(const std::string& s) {
  std::string out;
  for (char c : lower(s))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  return out;
}
// A creator's handle ends in its id's digits, so a handle leads back to the same creator.
std::string handleOf(int64_t id, const std::string& first, const std::string& word) {
  return lower(first) + lower(word) + "." + std::to_string(id % kBlock);
}
std::optional<int64_t> creatorIdOfHandle(const std::string& handle) {
  const size_t dot = handle.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  int64_t tail = -1;
  auto [end, ec] = std::from_chars(handle.data() + dot + 1, handle.data() + handle.size(), tail);
  if (ec != std::errc() || end != handle.data() + handle.size() || tail < 0 || tail >= kBlock) return std::nullopt;
  return baseOf(Kind::Creator) + tail;
}

double money(int64_t cents) { return static_cast<double>(cents) / 100.0; }

std::string dateOf(int64_t epochDay) {
  std::time_t t = static_cast<std::time_t>(epochDay) * 86400;
  std::tm tm{};
  gmtime_r(&t, &tm);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}
std::optional<int64_t> epochDayOf(const std::string& s) {
  int y = 0, m = 0, d = 0;
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  auto num = [&](size_t at, size_t len, int& out) {
    auto [p, ec] = std::from_chars(s.data() + at, s.data() + at + len, out);
    return ec == std::errc() && p == s.data() + at + len;
  };
  if (!num(0, 4, y) || !num(5, 2, m) || !num(8, 2, d) || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  std::time_t t = timegm(&tm);
  if (dateOf(t / 86400) != s) return std::nullopt;  // 2026-02-31 and the like
  return t / 86400;
}

struct Gen {
  uint64_t seed;
  std::string keyword;  // names the hashtags and music a search finds

  Rng rng(Kind k, int64_t id) const { return Rng(Mix(Mix(seed, static_cast<uint64_t>(k)), static_cast<uint64_t>(id))); }

  Json categoryFields(int leaf, bool full) const {
    auto chain = Chain(leaf);
    const auto& all = Categories();
    Json j = {{"category_id", all[chain[0]].id}, {"category_name", all[chain[0]].en}};
    if (full) {
      j["category_l2_id"] = all[chain[1]].id;
      j["category_l3_id"] = all[chain[2]].id;
      j["category_l3_name"] = all[chain[2]].en;
    }
    return j;
  }

  Json creator(int64_t id) const {
    Rng r = rng(Kind::Creator, id);
    const std::string region = regionOfId(id);
    const int leaf = leafOfId(id);
    const std::string first = kFirst[r.Below(16)], word = kWord[r.Below(12)];
    const int64_t followers = r.Between(2000, 9000000);
    Json j = {{"user_id", id},
              {"unique_id", handleOf(id, first, word)},
              {"nickname", first + " " + word},
              {"region", region},
              {"avatar_url", fmt::format("https://sandbox.invalid/avatar/{}.jpg", id)},
              {"total_followers_cnt", followers},
              {"followers_30d_incr", r.Between(-500, followers / 20 + 10)},
              {"total_video_cnt", r.Between(10, 3000)},
              {"avg_views_cnt", r.Between(500, 2000000)},
              {"engagement_rate", static_cast<double>(r.Between(50, 1500)) / 10000.0},
              {"total_product_cnt", r.Between(0, 400)},
              {"total_sale_cnt", r.Between(0, 500000)},
              {"total_sale_gmv_amt", money(r.Between(0, 900000000))},
              {"show_case_flag", r.Below(4) == 0 ? 0 : 1},
              {"sales_flag", r.Between(1, 4)},
              {"product_category_id", Categories()[Chain(leaf)[0]].id},
              {"influencer_category_name", Categories()[Chain(leaf)[0]].en}};
    return j;
  }

  Json product(int64_t id) const {
    Rng r = rng(Kind::Product, id);
    const std::string region = regionOfId(id);
    const int leaf = leafOfId(id);
    const int64_t priceCents = r.Between(299, 15999);
    const int64_t sales = r.Between(0, 800000);
    Json j = {{"product_id", id},
              {"title", fmt::format("{} {}{}", kAdj[r.Below(12)], Categories()[leaf].en,
                                    kSuffix[r.Below(6)])},
              {"region", region},
              {"currency", currencyOf(region)},
              {"avg_price", money(priceCents)},
              {"min_price", money(priceCents * 9 / 10)},
              {"max_price", money(priceCents * 12 / 10)},
              {"total_sale_cnt", sales},
              {"sale_cnt_30d", sales / static_cast<int64_t>(r.Between(2, 12))},
              {"total_sale_gmv_amt", money(sales * priceCents)},
              {"rating", static_cast<double>(r.Between(30, 50)) / 10.0},
              {"review_cnt", r.Between(0, 40000)},
              {"total_video_cnt", r.Between(0, 5000)},
              {"total_creator_cnt", r.Between(0, 3000)},
              {"seller_id",
               makeId(Kind::Seller, static_cast<int>((id % kBlock) / 1000000000000000LL), leafSlot(leaf), r.Next())},
              {"free_shipping", r.Below(2)},
              {"is_hot", r.Below(5) == 0 ? 1 : 0},
              {"off_mark", r.Below(10) == 0 ? 1 : 0},
              {"image_url", fmt::format("https://sandbox.invalid/product/{}.jpg", id)}};
    j.update(categoryFields(leaf, true));
    return j;
  }

  Json seller(int64_t id) const {
    Rng r = rng(Kind::Seller, id);
    const std::string region = regionOfId(id);
    const int leaf = leafOfId(id);
    const char* kinds[] = {"Store", "Official", "Shop", "Outlet"};
    Json j = {{"seller_id", id},
              {"shop_name",
               fmt::format("{} {} {}", kWord[r.Below(12)], Categories()[Chain(leaf)[1]].en, kinds[r.Below(4)])},
              {"shop_code", fmt::format("{}LC{:06}", region, r.Below(1000000))},
              {"region", region},
              {"rating", static_cast<double>(r.Between(35, 50)) / 10.0},
              {"total_product_cnt", r.Between(5, 2000)},
              {"total_creator_cnt", r.Between(0, 5000)},
              {"total_sale_cnt", r.Between(100, 3000000)},
              {"total_sale_gmv_amt", money(r.Between(100000, 5000000000))}};
    j.update(categoryFields(leaf, true));
    return j;
  }

  Json video(int64_t id) const {
    Rng r = rng(Kind::Video, id);
    const std::string region = regionOfId(id);
    const int leaf = leafOfId(id);
    const int64_t creatorId =
        makeId(Kind::Creator, static_cast<int>((id % kBlock) / 1000000000000000LL), leafSlot(leaf), r.Next());
    const int64_t views = r.Between(1000, 50000000);
    const std::string topic = lower(Categories()[leaf].en);
    Json j = {{"video_id", id},
              {"desc", fmt::format("POV: you finally found the perfect {} #tiktokmademebuyit #{}", topic, slug(topic))},
              {"user_id", creatorId},
              {"unique_id", creator(creatorId)["unique_id"]},
              {"region", region},
              {"duration", r.Between(7, 180)},
              {"create_time", 1767225600 + r.Below(30000000)},
              {"total_views_cnt", views},
              {"total_likes_cnt", views / static_cast<int64_t>(r.Between(8, 40))},
              {"total_comments_cnt", views / static_cast<int64_t>(r.Between(200, 2000))},
              {"total_shares_cnt", views / static_cast<int64_t>(r.Between(100, 1000))},
              {"total_sale_cnt", r.Between(0, 90000)},
              {"total_sale_gmv_amt", money(r.Between(0, 300000000))},
              {"sales_flag", r.Below(3) == 0 ? 0 : 1},
              {"created_by_ai", r.Below(6) == 0 ? "true" : "false"},
              {"is_ad", r.Below(5) == 0 ? 1 : 0},
              {"product_category_id", Categories()[Chain(leaf)[0]].id},
              {"cover_url", fmt::format("https://sandbox.invalid/video/{}.jpg", id)}};
    return j;
  }

  Json live(int64_t id) const {
    Rng r = rng(Kind::Live, id);
    const std::string region = regionOfId(id);
    const int leaf = leafOfId(id);
    const int64_t creatorId =
        makeId(Kind::Creator, static_cast<int>((id % kBlock) / 1000000000000000LL), leafSlot(leaf), r.Next());
    Json c = creator(creatorId);
    return {{"room_id", id},
            {"user_id", creatorId},
            {"nickname", c["nickname"]},
            {"title", fmt::format("{} flash sale LIVE", Categories()[leaf].en)},
            {"region", region},
            {"start_time", 1767225600 + r.Below(30000000)},
            {"duration_min", r.Between(20, 360)},
            {"peak_viewers", r.Between(50, 90000)},
            {"total_sale_cnt", r.Between(0, 40000)},
            {"total_sale_gmv_amt", money(r.Between(0, 200000000))}};
  }

  Json comment(int64_t id) const {
    Rng r = rng(Kind::Comment, id);
    return {{"comment_id", id},          {"text", kComment[r.Below(7)]},
            {"rating", r.Between(1, 5)}, {"nickname", std::string(kFirst[r.Below(16)]) + " " + kWord[r.Below(12)]},
            {"likes", r.Below(3000)},    {"create_time", 1767225600 + r.Below(30000000)}};
  }

  Json hashtag(int64_t id) const {
    Rng r = rng(Kind::Hashtag, id);
    const std::string base = keyword.empty() ? slug(Categories()[leafOfId(id)].en) : slug(keyword);
    const char* tails[] = {"", "tok", "finds", "haul", "review", "tiktokmademebuyit"};
    return {{"hashtag_id", id},
            {"name", base + tails[r.Below(6)]},
            {"video_count", r.Between(100, 5000000)},
            {"view_count", r.Between(10000, 900000000)}};
  }

  Json music(int64_t id) const {
    Rng r = rng(Kind::Music, id);
    return {{"music_id", id},
            {"title", fmt::format("{} {}", keyword.empty() ? "Sandbox Beat" : keyword, r.Between(1, 99))},
            {"author", std::string(kFirst[r.Below(16)]) + " " + kWord[r.Below(12)]},
            {"duration", r.Between(15, 60)},
            {"video_count", r.Between(10, 3000000)},
            {"create_time", 1767225600 + r.Below(30000000)}};
  }

  Json item(Kind k, int64_t id) const {
    switch (k) {
      case Kind::Creator: return creator(id);
      case Kind::Product: return product(id);
      case Kind::Seller: return seller(id);
      case Kind::Video: return video(id);
      case Kind::Live: return live(id);
      case Kind::Comment: return comment(id);
      case Kind::Hashtag: return hashtag(id);
      case Kind::Music: return music(id);
    }
    return Json::object();
  }
};

std::optional<Kind> kindOf(const std::string& entity, const std::string& verb, const std::string& findType) {
  static const std::map<std::string, Kind> byEntity = {{"creator", Kind::Creator},
                                                       {"product", Kind::Product},
                                                       {"seller", Kind::Seller},
                                                       {"video", Kind::Video},
                                                       {"live", Kind::Live}};
  if (entity == "find") {
    if (verb == "creators") return Kind::Creator;
    if (verb == "products" || verb == "photo") return Kind::Product;
    if (verb == "videos") return Kind::Video;
    if (verb == "lives") return Kind::Live;
    if (verb == "hashtags") return Kind::Hashtag;
    if (verb == "music") return Kind::Music;
    if (verb == "all") {
      const Kind kinds[] = {Kind::Creator, Kind::Product, Kind::Seller, Kind::Video, Kind::Live};
      int t = findType.empty() ? 2 : std::atoi(findType.c_str());
      return kinds[std::clamp(t, 1, 5) - 1];
    }
    return std::nullopt;
  }
  if (verb == "list" || verb == "rank" || verb == "detail") {
    auto it = byEntity.find(entity);
    return it == byEntity.end() ? std::nullopt : std::optional<Kind>(it->second);
  }
  if (verb == "videos" || verb == "hashtag") return Kind::Video;
  if (verb == "lives") return Kind::Live;
  if (verb == "products") return Kind::Product;
  if (verb == "creators" || verb == "followers" || verb == "following") return Kind::Creator;
  if (verb == "comments") return Kind::Comment;
  return std::nullopt;
}

// The field a sort word of the registry's help stands for ("1=sales 2=gmv").
std::string sortFieldFor(const std::string& word) {
  // clang-format off
  static const std::map<std::string, std::string> m = {
      {"followers", "total_followers_cnt"}, {"followers_30d", "followers_30d_incr"}, {"follower_growth", "followers_30d_incr"},
      {"videos", "total_video_cnt"}, {"avg_views", "avg_views_cnt"}, {"engagement", "engagement_rate"},
      {"products", "total_product_cnt"}, {"views", "total_views_cnt"}, {"video_sales", "total_sale_cnt"},
      {"video_gmv", "total_sale_gmv_amt"}, {"sales", "total_sale_cnt"}, {"gmv", "total_sale_gmv_amt"},
      {"avg_price", "avg_price"}, {"sales_30d", "sale_cnt_30d"}, {"creators", "total_creator_cnt"},
      {"viewers", "peak_viewers"}, {"likes", "total_likes_cnt"}, {"create_time", "create_time"},
      {"most_followers", "total_followers_cnt"}, {"most_likes", "total_likes_cnt"}, {"most_viewers", "peak_viewers"},
      {"price_asc", "avg_price"}, {"price_desc", "avg_price"}, {"best_sellers", "total_sale_cnt"},
      {"most_used", "video_count"}, {"most_recent", "create_time"}};
  // clang-format on
  auto it = m.find(word);
  return it == m.end() ? std::string() : it->second;
}

// "Sort: 1=sales 2=gmv" -> the word after "<value>=".
std::string sortWord(const std::string& desc, const std::string& value) {
  const std::string key = value + "=";
  size_t at = 0;
  while ((at = desc.find(key, at)) != std::string::npos) {
    if (at == 0 || desc[at - 1] == ' ') {
      size_t start = at + key.size();
      size_t end = desc.find(' ', start);
      return desc.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    at += key.size();
  }
  return "";
}

double numberIn(const Json& j, const std::string& key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return 0;
  return it->get<double>();
}

std::optional<int64_t> parseInt(const std::string& s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

bool isBase64(const std::string& s) {
  if (s.empty() || s.size() % 4 != 0) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
              (c == '=' && i + 2 >= s.size());
    if (!ok) return false;
  }
  return true;
}

bool hasCJK(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0xE3 && c <= 0xE9) return true;  // lead bytes of the CJK blocks in UTF-8
  return false;
}

bool realtimeMode(const std::string& mode) { return mode == "realtime"; }

const korvane::Registry& registry() {
  static const korvane::Registry r = korvane::Load();
  return r;
}

// Request parameters that only page or order a list: they don't change which items exist.
bool shapesPopulation(const std::string& key) {
  static const std::set<std::string> paging = {"page",         "page_size", "max_pages", "offset", "cursor",
                                               "scroll_param", "mode",      "size",      "limit"};
  return !paging.count(key) && key.find("sort") == std::string::npos && key.find("rank_field") == std::string::npos;
}

using Params = std::map<std::string, std::string>;

// The registry's rules: required parameters of the mode, whole numbers, listed values.
std::optional<Outcome> checkFlags(const korvane::CommandSpec& entry, const std::string& mode, Params& p) {
  for (const auto& flag : entry.Flags) {
    if (!flag.FlagAppliesToMode(mode)) continue;
    const std::string v = p.count(flag.Param) ? p[flag.Param] : "";
    if (v.empty() && flag.Required)
      return Outcome::Refuse(fmt::format("missing required parameter {} (--{})", flag.Param, flag.Name),
                             {{"missing", flag.Param}});
    if (v.empty()) continue;
    if (flag.Type == "int" && !parseInt(v))
      return Outcome::Refuse(fmt::format("parameter {} must be a whole number, got \"{}\"", flag.Param, v));
    if (!flag.Enum.empty() && std::find(flag.Enum.begin(), flag.Enum.end(), v) == flag.Enum.end())
      return Outcome::Refuse(
          fmt::format("parameter {} must be one of {}, got \"{}\"", flag.Param, fmt::join(flag.Enum, ", "), v));
  }
  return std::nullopt;
}

// Values checked whatever the command: the region, dates, the image and category ids.
std::optional<Outcome> checkValues(Params& p) {
  if (p.count("region") && !p["region"].empty() &&
      std::find(kRegions.begin(), kRegions.end(), p["region"]) == kRegions.end())
    return Outcome::Refuse(
        fmt::format("region \"{}\" is not supported; use one of: {}", p["region"], fmt::join(kRegions, " ")));
  for (const char* key : {"date", "start_date", "end_date"})
    if (p.count(key) && !p[key].empty() && !epochDayOf(p[key]))
      return Outcome::Refuse(fmt::format("parameter {} must be a date YYYY-MM-DD, got \"{}\"", key, p[key]));
  if (p.count("image_base64") && !isBase64(p["image_base64"]))
    return Outcome::Refuse("image_base64 is not standard Base64 text");
  if (p.count("image_base64") && p["image_base64"].size() / 4 * 3 > 2 * 1024 * 1024)
    return Outcome::Refuse("the image is larger than 2 MB");
  for (const char* key : {"category_id", "category_l2_id", "category_l3_id", "product_category_id", "parent"})
    if (p.count(key) && !p[key].empty() && FindCategory(p[key]) < 0)
      return Outcome::Refuse(
          fmt::format("{} \"{}\" is not a known category id; resolve a keyword with 'category "
                      "resolve' or browse 'category tree'",
                      key, p[key]));
  return std::nullopt;
}

// A leaderboard's date stands for its period: the anchor (the day itself, that week's Monday, that
// month's 1st), moved back to the latest complete period (data is T+1). A date older than the
// period's freshness window is refused.
std::optional<Outcome> snapPeriodDate(Params& p, int64_t today) {
  struct Period {
    const char* name;
    int64_t windowDays;
    const char* window;
  };
  static const Period periods[] = {{"daily", 30, "30 days"}, {"weekly", 183, "6 months"}, {"monthly", 365, "12 months"}};
  const int type = std::clamp(std::atoi(p["rank_type"].c_str()), 1, 3);
  const Period& period = periods[type - 1];
  const int64_t day = *epochDayOf(p["date"]), yesterday = today - 1;
  if (day < today - period.windowDays)
    return Outcome::Refuse(fmt::format("date {} is outside the freshness window of {} ranks ({} back from {})",
                                       p["date"], period.name, period.window, dateOf(today)),
                           {{"date", p["date"]}, {"earliest", dateOf(today - period.windowDays)}});
  auto monday = [](int64_t d) { return d - (d + 3) % 7; };  // day 0 was a Thursday
  auto first = [](int64_t d) { return *epochDayOf(dateOf(d).substr(0, 8) + "01"); };
  int64_t anchor = day, latest = yesterday;
  if (type == 2) {
    anchor = monday(day);
    latest = monday(yesterday - 6);
  } else if (type == 3) {
    anchor = first(day);
    latest = first(first(yesterday + 1) - 1);
  }
  p["date"] = dateOf(std::min(anchor, latest));
  return std::nullopt;
}

// --- category tree and resolution

const char* languageOf(bool zh) { return zh ? "zh-CN" : "en-US"; }
std::string nameIn(const Category& c, bool zh) { return zh ? c.zh : c.en; }

Json categoryNode(int i, bool zh) {
  const auto& cats = Categories();
  Json j = {{"category_id", cats[i].id}, {"name", nameIn(cats[i], zh)}, {"level", cats[i].level}};
  auto chain = Chain(i);
  const char* keys[] = {"l1_id", "l2_id", "l3_id"};
  for (size_t k = 0; k < chain.size(); ++k) j[keys[k]] = cats[chain[k]].id;
  return j;
}

Json childrenOf(int at, bool zh, bool allHaveChildren) {
  const auto& cats = Categories();
  Json list = Json::array();
  for (size_t k = 0; k < cats.size(); ++k) {
    if (cats[k].parent != at) continue;
    Json child = categoryNode(static_cast<int>(k), zh);
    child["has_children"] = allHaveChildren || cats[k].level < 3;
    list.push_back(child);
  }
  return list;
}

Outcome categoryTree(Params& p, bool zh) {
  const auto& cats = Categories();
  const std::string parent = p["parent"];
  if (!parent.empty())
    return Outcome::Data(
        {{"language", languageOf(zh)}, {"parent", parent}, {"list", childrenOf(FindCategory(parent), zh, false)}});
  Json list = Json::array();
  for (size_t i = 0; i < cats.size(); ++i) {
    if (cats[i].level != 1) continue;
    Json top = categoryNode(static_cast<int>(i), zh);
    top["children"] = childrenOf(static_cast<int>(i), zh, true);
    list.push_back(top);
  }
  return Outcome::Data({{"language", languageOf(zh)}, {"list", list}});
}

// How well a category name matches the keyword; 0 for not at all.
double matchScore(const std::string& name, const std::string& want) {
  if (name == want) return 1.0;
  if (want.empty()) return 0;
  if (name.find(want) != std::string::npos) return 0.8;
  if (want.find(name) != std::string::npos) return 0.7;
  if (want.size() >= 3 && name.find(want.substr(0, want.size() - 1)) != std::string::npos) return 0.5;  // a letter off
  return 0;
}

// The leaves of the category a search keyword names best, or every leaf when it names none: the
// items a search finds stay the same entities wherever they show up.
std::vector<int> leavesForKeyword(const std::string& keyword) {
  const auto& cats = Categories();
  const std::string want = lower(keyword);
  double best = 0;
  int at = -1;
  for (size_t i = 0; i < cats.size(); ++i) {
    const double s = std::max(matchScore(lower(cats[i].en), want), matchScore(cats[i].zh, keyword));
    if (s > best) {
      best = s;
      at = static_cast<int>(i);
    }
  }
  return LeavesUnder(best >= 0.75 ? at : -1);
}

Outcome categoryResolve(Params& p, bool zh) {
  const auto& cats = Categories();
  const std::string want = lower(p["keyword"]);
  const int level = p["level"].empty() ? 0 : std::atoi(p["level"].c_str());
  const int64_t limit = std::clamp<int64_t>(p["limit"].empty() ? 10 : *parseInt(p["limit"]), 1, 50);
  std::vector<std::pair<double, int>> scored;
  for (size_t i = 0; i < cats.size(); ++i) {
    if (level && cats[i].level != level) continue;
    const double s = matchScore(lower(nameIn(cats[i], zh)), want);
    if (s > 0) scored.push_back({s + cats[i].level * 0.01, static_cast<int>(i)});
  }
  std::sort(scored.begin(), scored.end(), [](auto& a, auto& b) { return a.first > b.first; });
  Json matches = Json::array();
  for (const auto& [s, i] : scored) {
    if (static_cast<int64_t>(matches.size()) >= limit) break;
    Json j = categoryNode(i, zh);
    j["score"] = std::round(std::min(s, 1.0) * 100) / 100;
    std::vector<std::string> names;
    for (int a : Chain(i)) names.push_back(nameIn(cats[a], zh));
    j["path"] = fmt::format("{}", fmt::join(names, " > "));
    matches.push_back(j);
  }
  Json out = {{"keyword", p["keyword"]}, {"language", languageOf(zh)}, {"matches", matches}};
  if (scored.empty() || scored.front().first < 0.75)
    out["hint"] =
        "No strong match: browse 'category tree', pick the L1/L2 branch by meaning, then 'category tree "
        "--parent <L2 id>' for its leaves.";
  return Outcome::Data(out);
}

// One data request past its checks: what the answer is made from.
struct Request {
  const std::string& entity;
  const std::string& verb;
  const std::string& mode;
  // Read with [], which adds an absent key as empty: the keys present shape a list's population.
  Params& p;
  const Gen& gen;
  uint64_t seed;
  std::map<int64_t, Json>& related;  // relations shown in lists, told again by the details

  Json withRelations(Json j, int64_t id) const {
    auto it = related.find(id);
    if (it != related.end()) j.update(it->second);
    return j;
  }
  Json creatorById(int64_t id) const { return withRelations(gen.creator(id), id); }
  // Our own handles name the creator of their digits; any other handle stands for a creator made
  // from its hash, remembered so that its id shows the same handle in every later answer.
  Json creatorByHandle(const std::string& handle) const {
    if (auto id = creatorIdOfHandle(handle)) {
      Json j = creatorById(*id);
      if (j["unique_id"] == handle) return j;
    }
    const uint64_t h = Mix(seed, HashText(handle));
    const int64_t id = makeId(Kind::Creator, static_cast<int>(h % kRegions.size()),
                              static_cast<int>((h >> 20) % LeavesUnder(-1).size()), h);
    related[id]["unique_id"] = handle;
    return creatorById(id);
  }
};

// --- single objects

// The parts of a comma-separated list, empty ones included ("" gives none).
std::vector<std::string> splitCommas(const std::string& s) {
  std::vector<std::string> parts;
  for (size_t start = 0; !s.empty();) {
    size_t comma = s.find(',', start);
    parts.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return parts;
}

// The ids of p[key], spaces around each ignored; at most max of them.
std::optional<Outcome> idList(Params& p, const std::string& key, size_t max, std::vector<int64_t>& out) {
  for (std::string part : splitCommas(p[key])) {
    while (!part.empty() && part.front() == ' ') part.erase(part.begin());
    while (!part.empty() && part.back() == ' ') part.pop_back();
    if (part.empty()) continue;
    auto id = parseInt(part);
    if (!id || *id <= 0) return Outcome::Refuse(fmt::format("{}: \"{}\" is not a numeric id", key, part));
    out.push_back(*id);
  }
  if (out.size() > max)
    return Outcome::Refuse(fmt::format("{}: at most {} ids per request (got {})", key, max, out.size()));
  return std::nullopt;
}

Outcome detail(const Request& r) {
  const std::optional<Kind> kind = kindOf(r.entity, r.verb, "");
  Params& p = r.p;
  if (r.entity == "live") {
    auto room = parseInt(p["room_id"]);
    auto user = parseInt(p["user_id"]);
    if (!room || !user) return Outcome::Refuse("room_id and user_id must be numeric ids");
    Json j = r.gen.live(*room);
    j["user_id"] = *user;
    j["nickname"] = r.creatorById(*user)["nickname"];
    j["status"] = "ended";
    return Outcome::Data(j);
  }
  if (r.mode == "realtime") {
    if (r.entity == "creator") return Outcome::Data(r.creatorByHandle(p["unique_id"]));
    auto id = parseInt(p["video_id"]);
    if (!id || *id <= 0) return Outcome::Refuse(fmt::format("video_id: \"{}\" is not a numeric id", p["video_id"]));
    return Outcome::Data(r.withRelations(r.gen.video(*id), *id));
  }
  std::vector<int64_t> ids;
  const std::string key = r.entity == "creator"   ? "user_ids"
                          : r.entity == "product" ? "product_ids"
                          : r.entity == "seller"  ? "seller_id"
                                                  : "video_ids";
  if (auto bad = idList(p, key, 10, ids)) return *bad;
  Json list = Json::array();
  for (int64_t id : ids) list.push_back(r.withRelations(r.gen.item(*kind, id), id));
  if (r.entity == "creator")
    for (const std::string& handle : splitCommas(p["unique_ids"]))
      if (!handle.empty()) list.push_back(r.creatorByHandle(handle));
  if (r.entity == "seller") return Outcome::Data(list.empty() ? Json::object() : list[0]);
  Json out = {{"list", list}, {"total", list.size()}};
  if (list.empty())
    out["hint"] = fmt::format("pass {} to look up entities", r.entity == "creator" ? "user_ids or unique_ids" : key);
  return Outcome::Data(out);
}

std::optional<Outcome> singleObject(const Request& r) {
  Params& p = r.p;
  if (r.entity == "creator" && r.verb == "region") {
    const Json c = r.creatorByHandle(p["unique_id"]);
    return Outcome::Data({{"unique_id", c["unique_id"]}, {"region", c["region"]}});
  }
  if (r.entity == "creator" && r.verb == "milestones") {
    auto id = parseInt(p["user_id"]);
    if (!id) return Outcome::Refuse(fmt::format("user_id: \"{}\" is not a numeric id", p["user_id"]));
    Json c = r.creatorById(*id);
    Json list = Json::array();
    for (int64_t m : {1000, 10000, 100000, 1000000})
      if (c["total_followers_cnt"].get<int64_t>() >= m)
        list.push_back({{"followers", m}, {"reached_date", dateOf(19000 + (Mix(*id, m) % 2000))}});
    return Outcome::Data({{"user_id", *id}, {"total_followers_cnt", c["total_followers_cnt"]}, {"milestones", list}});
  }
  if (r.entity == "video" && r.verb == "captions") {
    auto id = parseInt(p["video_id"]);
    if (!id) return Outcome::Refuse(fmt::format("video_id: \"{}\" is not a numeric id", p["video_id"]));
    const char* lines[] = {"Okay, you need to see this.", "I have tried so many of these.", "This one actually works.",
                           "Look at the difference.", "Link is in the shop tab!"};
    Json list = Json::array();
    for (int i = 0; i < 5; ++i) list.push_back({{"start", i * 3.0}, {"end", i * 3.0 + 2.8}, {"text", lines[i]}});
    return Outcome::Data({{"video_id", *id}, {"language", "en"}, {"captions", list}});
  }
  return std::nullopt;
}

// --- trends: one point per day of the range

Outcome trend(const Request& r) {
  Params& p = r.p;
  const int64_t from = *epochDayOf(p["start_date"]), to = *epochDayOf(p["end_date"]);
  if (to < from) return Outcome::Refuse("end_date is before start_date");
  if (to - from > 180) return Outcome::Refuse("the range may span at most 180 days");
  const std::string idParam = r.entity == "creator" ? "user_id" : r.entity + "_id";
  auto id = parseInt(p[idParam]);
  if (!id) return Outcome::Refuse(fmt::format("{}: \"{}\" is not a numeric id", idParam, p[idParam]));
  std::vector<Json> points;
  for (int64_t d = from; d <= to; ++d) {
    Rng rng(Mix(Mix(r.seed, static_cast<uint64_t>(*id)), static_cast<uint64_t>(d)));
    Json pt = {{"date", dateOf(d)}};
    if (r.entity == "creator") {
      pt["followers_incr"] = rng.Between(-50, 5000);
      pt["views"] = rng.Between(100, 900000);
    } else if (r.entity == "video") {
      pt["views_incr"] = rng.Between(0, 500000);
      pt["likes_incr"] = rng.Between(0, 30000);
    }
    pt["sale_cnt"] = rng.Between(0, 4000);
    pt["sale_gmv_amt"] = money(rng.Between(0, 8000000));
    points.push_back(pt);
  }
  const int64_t page = std::clamp<int64_t>(parseInt(p["page"]).value_or(1), 1, 1000000);
  const int64_t size = parseInt(p["page_size"]).value_or(10);
  if (size < 1 || size > 200) return Outcome::Refuse("page_size must be from 1 to 200");
  Json list = Json::array();
  for (int64_t i = (page - 1) * size; i < static_cast<int64_t>(points.size()) && i < page * size; ++i)
    list.push_back(points[i]);
  return Outcome::Data({{idParam, *id},
                        {"list", list},
                        {"page", page},
                        {"page_size", size},
                        {"total", points.size()},
                        {"has_more", page * size < static_cast<int64_t>(points.size())}});
}

// --- lists

// Which items a list holds, before filters and paging: the same request always gets the same.
struct Population {
  Kind kind = Kind::Creator;
  uint64_t key = 0;
  int64_t count = 0;
  std::vector<int> leaves;         // the items fall in these; a category filter narrows them to its subtree
  int region = -1;                 // every item's, or -1 for any
  Json relation = Json::object();  // named by the request: the items belong to that creator/product/seller/video
};

Population populationOf(const Request& r, Kind kind) {
  Population pop;
  pop.kind = kind;
  pop.key = Mix(r.seed, HashText(r.entity + "/" + r.verb + "/" + r.mode));
  for (const auto& [k, v] : r.p)
    if (shapesPopulation(k)) pop.key = Mix(pop.key, HashText(k + "=" + v));
  pop.count = realtimeMode(r.mode) ? 20 + static_cast<int64_t>(pop.key % 80) : 40 + static_cast<int64_t>(pop.key % 160);
  if (r.verb == "all") pop.count = std::clamp<int64_t>(parseInt(r.p["size"]).value_or(30), 1, 30);
  if (r.verb == "photo") pop.count = 12;
  pop.leaves = r.entity == "find" ? leavesForKeyword(r.gen.keyword) : LeavesUnder(-1);
  for (const char* k : {"category_l3_id", "category_l2_id", "category_id", "product_category_id"})
    if (!r.p[k].empty()) {
      pop.leaves = LeavesUnder(FindCategory(r.p[k]));
      break;
    }
  if (!r.p["region"].empty())
    pop.region = static_cast<int>(std::find(kRegions.begin(), kRegions.end(), r.p["region"]) - kRegions.begin());
  return pop;
}

std::optional<Outcome> addRelations(const Request& r, Population& pop) {
  for (const char* k : {"user_id", "seller_id", "product_id", "video_id", "hashtag_id", "unique_id"}) {
    if (r.p[k].empty() || (pop.kind == Kind::Creator && std::string(k) == "user_id")) continue;
    if (std::string(k) == "unique_id") {
      pop.relation[k] = r.p[k];
    } else if (auto v = parseInt(r.p[k])) {
      pop.relation[k] = *v;
    } else {
      return Outcome::Refuse(fmt::format("{}: \"{}\" is not a numeric id", k, r.p[k]));
    }
  }
  // A creator named by its handle or its id brings its other names along.
  const Json& rel = pop.relation;
  Json c = rel.contains("unique_id") ? r.creatorByHandle(rel["unique_id"])
           : rel.contains("user_id") ? r.creatorById(rel["user_id"])
                                     : Json();
  if (!c.is_null())
    for (const char* k : {"user_id", "unique_id", "nickname"}) pop.relation[k] = c[k];
  return std::nullopt;
}

std::vector<Json> makeItems(const Request& r, const Population& pop) {
  std::vector<Json> items;
  for (int64_t i = 0; i < pop.count; ++i) {
    const uint64_t h = Mix(pop.key, static_cast<uint64_t>(i));
    const int region = pop.region >= 0 ? pop.region : static_cast<int>(h % kRegions.size());
    const int leaf = pop.leaves[static_cast<size_t>((h >> 20) % pop.leaves.size())];
    const int64_t id = makeId(pop.kind, region, leafSlot(leaf), h);
    Json j = r.gen.item(pop.kind, id);
    Json rel = Json::object();
    for (const auto& [k, v] : pop.relation.items())
      if (j.contains(k) && k != idKey(pop.kind)) rel[k] = v;
    if (!rel.empty()) {
      j.update(rel);
      r.related[id] = rel;
    } else {
      j = r.withRelations(j, id);
    }
    items.push_back(std::move(j));
  }
  return items;
}

// The filter a flag's value asks for: bounds for min_/max_ parameters, equal values for coded
// flags; none for the rest.
std::function<bool(const Json&)> filterFor(const korvane::FlagSpec& flag, const std::string& v) {
  const std::string& param = flag.Param;
  if (param.rfind("min_", 0) == 0 || param.rfind("max_", 0) == 0) {
    std::string field = param.substr(4);
    if (field != "total_followers_cnt" && field != "total_sale_cnt" && field != "total_sale_gmv_amt" &&
        field != "total_views_cnt" && field != "rating")
      return nullptr;
    const double bound = std::atof(v.c_str());
    const bool min = param[1] == 'i';
    return [=](const Json& j) { return min ? numberIn(j, field) >= bound : numberIn(j, field) <= bound; };
  }
  if (param == "off_mark") {
    if (v != "0") return nullptr;
    return [](const Json& j) { return j.value("off_mark", 0) == 0; };
  }
  if (flag.Enum.empty() || param == "sort_type" || param == "rank_type" || param == "type" ||
      param.find("sort") != std::string::npos || param.find("rank") != std::string::npos || param == "language" ||
      param == "publish_time")
    return nullptr;
  return [=](const Json& j) {
    auto it = j.find(param);
    if (it == j.end()) return true;
    return it->is_string() ? it->get<std::string>() == v : it->dump() == v;
  };
}

void filterItems(std::vector<Json>& items, const korvane::CommandSpec& entry, const Request& r) {
  for (const auto& flag : entry.Flags) {
    if (!flag.FlagAppliesToMode(r.mode) || r.p[flag.Param].empty()) continue;
    if (auto keep = filterFor(flag, r.p[flag.Param]))
      items.erase(std::remove_if(items.begin(), items.end(), [&](const Json& j) { return !keep(j); }), items.end());
  }
}

// Order: the sort word of the chosen field (or the first one listed), descending unless asked.
void sortItems(std::vector<Json>& items, const korvane::CommandSpec& entry, const Request& r) {
  std::string field, direction = r.p["sort_type"] == "0" ? "asc" : "desc";
  if (r.entity == "creator" && r.verb == "videos" && realtimeMode(r.mode)) field = "create_time";  // latest first
  for (const auto& flag : entry.Flags) {
    if ((flag.Name != "sort-field" && flag.Name != "rank-field") || !flag.FlagAppliesToMode(r.mode)) continue;
    std::string v = r.p[flag.Param];
    if (flag.Param == "sort_type") direction = "desc";  // search commands send their sort word here
    // Without a choice, offline lists and leaderboards use their first sort key; searches keep
    // their relevance order.
    if (v.empty() && (r.entity == "find" || realtimeMode(r.mode))) continue;
    const std::string word = sortWord(flag.Desc, v.empty() ? "1" : v);
    if (word == "price_asc") direction = "asc";
    field = sortFieldFor(word);
  }
  if (!field.empty())
    std::stable_sort(items.begin(), items.end(), [&](const Json& a, const Json& b) {
      return direction == "asc" ? numberIn(a, field) < numberIn(b, field) : numberIn(a, field) > numberIn(b, field);
    });
}

// One page of the list, in the mode's pagination style. A token style answers a page request too
// (the client asks for page 1 of a two-mode list), and gives the token of the page after it.
Outcome pageOf(const std::vector<Json>& items, const std::string& style, Params& p) {
  const int64_t total = static_cast<int64_t>(items.size());
  const bool pageStyle = style == "page" || p.count("page");
  const int64_t maxPages = std::clamp<int64_t>(parseInt(p["max_pages"]).value_or(1), 1, 10);
  const std::string tokenKey = style == "scroll" ? "scroll_param" : style == "cursor" ? "cursor" : "offset";
  int64_t start = 0, size = 20;
  if (pageStyle) {
    const int64_t page = std::clamp<int64_t>(parseInt(p["page"]).value_or(1), 1, 1000000);
    size = parseInt(p["page_size"]).value_or(10);
    if (size < 1 || size > 50) return Outcome::Refuse(fmt::format("page_size must be from 1 to 50, got {}", size));
    start = (page - 1) * size;
  } else if (!p[tokenKey].empty()) {
    auto t = parseInt(p[tokenKey]);
    if (!t || *t < 0 || *t > 1000000000)
      return Outcome::Refuse(fmt::format("{} \"{}\" is not a token from a previous page", tokenKey, p[tokenKey]));
    start = *t;
  }
  const int64_t end = start + size * maxPages;
  Json list = Json::array();
  for (int64_t i = start; i < end && i < total; ++i) list.push_back(items[i]);
  Json out = {{"list", list}, {"has_more", end < total}};
  if (pageStyle) {
    out["page"] = start / size + 1;
    out["page_size"] = size;
    out["total"] = total;
  }
  if (style != "page") out[style == "scroll" ? "next_scroll_param" : "next_cursor"] = end < total ? std::to_string(end) : "";
  return Outcome::Data(out);
}

Outcome listOf(const Request& r, const korvane::CommandSpec& entry, const std::string& style) {
  Params& p = r.p;
  // A creator's videos need the creator: the registry marks neither id required, so the answer
  // without one is an empty page that says what to pass.
  if (r.entity == "creator" && r.verb == "videos" && p["unique_id"].empty() &&
      (realtimeMode(r.mode) || p["user_id"].empty()))
    return Outcome::Data({{"list", Json::array()},
                          {"total", 0},
                          {"has_more", false},
                          {"hint", realtimeMode(r.mode) ? "pass --unique-id" : "pass --user-id or --unique-id"}});
  const std::optional<Kind> kind = kindOf(r.entity, r.verb, p["type"]);
  if (!kind) return Outcome::Refuse(fmt::format("{} {} has no data in the sandbox", r.entity, r.verb), nullptr, 404);
  Population pop = populationOf(r, *kind);
  if (auto bad = addRelations(r, pop)) return *bad;
  if (*kind == Kind::Creator && r.verb != "list" && r.verb != "rank" && !p["user_id"].empty() &&
      !parseInt(p["user_id"]))
    return Outcome::Refuse(fmt::format("user_id: \"{}\" is not a numeric id", p["user_id"]));

  std::vector<Json> items = makeItems(r, pop);
  filterItems(items, entry, r);
  sortItems(items, entry, r);
  if (r.verb == "rank") {
    for (size_t i = 0; i < items.size(); ++i) {
      items[i]["rank"] = static_cast<int64_t>(i + 1);
      items[i]["rank_type"] = std::atoi(p["rank_type"].c_str());
      items[i]["period_date"] = p["date"];  // snapped by periodDate
    }
  }
  if (r.verb == "all")
    return Outcome::Data({{"list", items}, {"total", items.size()}, {"type", std::atoi(p["type"].c_str())}});
  if (r.verb == "photo") return Outcome::Data({{"list", items}, {"total", items.size()}});
  return pageOf(items, style, p);
}

}  // namespace

Outcome Sandbox::Data(const std::string& entity, const std::string& verb, const std::string& method, const Fields& f) {
  const korvane::CommandSpec* entry = nullptr;
  for (const auto& c : registry().Commands)
    if (c.Entity == entity && c.Verb == verb) entry = &c;
  if (!entry) return Outcome::Refuse(fmt::format("unknown data command {} {}", entity, verb), nullptr, 404);

  const std::string mode = f.First("mode").empty() ? entry->DefaultMode : f.First("mode");
  auto modeIt = entry->Modes.find(mode);
  if (modeIt == entry->Modes.end())
    return Outcome::Refuse(fmt::format("mode \"{}\" is not supported by {} {}; allowed: {}", mode, entity, verb,
                                       fmt::join(entry->ModeNames(), ", ")));
  const std::string wantMethod = modeIt->second.Method == "POST" ? "POST" : "GET";
  if (method != wantMethod)
    return Outcome::Refuse(fmt::format("{} {} takes {} requests, not {}", entity, verb, wantMethod, method), nullptr,
                           405);

  Params p;
  for (const auto& [k, v] : f.values)
    if (!p.count(k)) p[k] = v;
  if (auto bad = checkFlags(*entry, mode, p)) return *bad;
  if (auto bad = checkValues(p)) return *bad;
  const int64_t today = std::chrono::system_clock::to_time_t(clock_()) / 86400;
  if (verb == "rank")
    if (auto bad = snapPeriodDate(p, today)) return *bad;

  std::lock_guard lock(mu_);
  if (related_.size() > 200000) related_.clear();
  Gen gen{settings_.seed, p.count("sk") ? p["sk"] : (p.count("keyword") ? p["keyword"] : "")};
  if (entity == "category") gen.keyword.clear();
  const bool zh = p["language"] == "zh-CN" || (p["language"].empty() && hasCJK(p["keyword"]));
  if (entity == "category" && verb == "tree") return categoryTree(p, zh);
  if (entity == "category" && verb == "resolve") return categoryResolve(p, zh);

  const Request r{entity, verb, mode, p, gen, settings_.seed, related_};
  if (verb == "detail") return detail(r);
  if (auto single = singleObject(r)) return *single;
  if (verb == "trend") return trend(r);
  return listOf(r, *entry, modeIt->second.Pagination);
}

}  // namespace vidrune::sandbox
