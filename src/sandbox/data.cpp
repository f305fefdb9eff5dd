// The 46 data commands, driven by the compiled-in registry: its required parameters, modes and
// methods decide what is accepted; the replies are synthetic but deterministic (same seed, same
// request, same data) and consistent (an id shows the same entity in a list and in its detail).
// Here: the shared id helpers, the checks, details and the dispatch.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <optional>

#include <fmt/format.h>

#include "korvane/registry.hpp"
#include "sandbox/catalog.hpp"
#include "sandbox/data.hpp"

namespace vidrune::sandbox {

// Answers one data command with generated entities. Sandbox::Data looks the command up, checks
// mode and method, lets readParams collect and check the values, then builds a Gen and a Request
// for the function that makes the reply. Ids carry their kind, region and category leaf in their
// decimal digits, so an entity's place can be read back from its id alone; the order of this
// region list and of the category leaves is therefore part of what an id means. The remembered
// relations are the state shared between requests, and the lock is taken before they are touched.
const std::vector<std::string> kRegions = {"US", "GB", "DE", "ES", "FR", "IT", "JP", "MX",
                                           "BR", "ID", "MY", "PH", "SG", "TH", "VN"};
const char* const kFirst[16] = {"Mia",  "Leo", "Ava", "Noah", "Zoe", "Kai",  "Luna", "Eli",
                                "Nora", "Ivy", "Max", "Ruby", "Sam", "Aria", "Finn", "Lily"};
const char* const kWord[12] = {"Glow",  "Daily", "Beauty", "Hacks", "Finds", "Home",
                               "Style", "Deals", "Studio", "Picks", "Vibes", "Lab"};

// Each kind starts at its own multiple of kBlock, so `id % kBlock` drops the kind and leaves the
// region, leaf and hash digits.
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

// `leaf` is a position among the leaves, not an index into Categories(). It has two decimal
// digits, so it must stay below 100 or it would run into the region. Region 2, leaf 7 and h 42 add
// 2070000000000042 to the base.
int64_t makeId(Kind k, int region, int leaf, uint64_t h) {
  return baseOf(k) + static_cast<int64_t>(region) * 1000000000000000LL + static_cast<int64_t>(leaf) * 10000000000000LL +
         static_cast<int64_t>(h % 10000000000000ULL);
}
// Gives another entity the region and leaf of `id`. leafOfId returns a category index, so leafSlot
// has to turn it back into the position makeId expects.
int64_t relatedId(Kind k, int64_t id, uint64_t h) {
  return makeId(k, static_cast<int>((id % kBlock) / 1000000000000000LL), leafSlot(leafOfId(id)), h);
}
std::string regionOfId(int64_t id) {
  // The remainder by the list's size keeps the index in range for ids that makeId did not build,
  // such as ones typed by a user.
  return kRegions[static_cast<size_t>((id % kBlock) / 1000000000000000LL) % kRegions.size()];
}
// Returns an index into Categories(), found through the two leaf digits. The leaf list is built
// once, on first use, and wraps round for digits beyond its end.
int leafOfId(int64_t id) {
  static const std::vector<int> leaves = LeavesUnder(-1);
  return leaves[static_cast<size_t>((id % 1000000000000000LL) / 10000000000000LL) % leaves.size()];
}
// The reverse of the lookup in leafOfId. For an index that is not a leaf it returns the number of
// leaves, one past the last position.
int leafSlot(int leafIndex) {
  static const std::vector<int> leaves = LeavesUnder(-1);
  return static_cast<int>(std::find(leaves.begin(), leaves.end(), leafIndex) - leaves.begin());
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through untouched.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
// Keeps ASCII letters and digits: "Glow Lab 2!" becomes "glowlab2". Text with neither gives an
// empty string.
std::string slug(const std::string& s) {
  std::string out;
  for (char c : lower(s))
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
  return out;
}
double money(int64_t cents) { return static_cast<double>(cents) / 100.0; }

std::string dateOf(int64_t epochDay) {
  // Days count from 1970-01-01 in UTC; gmtime_r keeps the machine's time zone out of the result.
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
    // The number must fill its whole field, so "1a" is refused although from_chars could read the
    // 1.
    return ec == std::errc() && p == s.data() + at + len;
  };
  if (!num(0, 4, y) || !num(5, 2, m) || !num(8, 2, d) || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = m - 1;
  tm.tm_mday = d;
  // timegm reads the fields as UTC, to match dateOf, and carries surplus days over: 2026-02-31
  // becomes 2026-03-03, which the comparison below then tells apart from the input.
  std::time_t t = timegm(&tm);
  if (dateOf(t / 86400) != s) return std::nullopt;  // 2026-02-31 and the like
  return t / 86400;
}

// With `full`, the chain must have three levels, so `leaf` has to be a level 3 category; without
// it only the top level is read.
Json Gen::categoryFields(int leaf, bool full) const {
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

// Generates the entity from its id by kind, the one place where a kind is matched to its
// generator.
Json Gen::item(Kind k, int64_t id) const {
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

Json Request::withRelations(Json j, int64_t id) const {
  auto it = related.find(id);
  // Remembered fields replace generated ones of the same name; an id without an entry keeps its
  // generated data as it is.
  if (it != related.end()) j.update(it->second);
  return j;
}

// Tells which kind of entity a command returns. Under `find` the verb decides; for list, rank and
// detail the entity does; otherwise the verb names what is listed, so `creator videos` gives
// videos. No value means that the command has no kind here.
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
      // An empty type means 2, products. Text that is not a number reads as 0 and is clamped to 1,
      // creators, and anything above 5 becomes 5, lives.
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

// The whole text must be a number: blanks, a leading '+', trailing characters and values beyond 64
// bits all give no value.
std::optional<int64_t> parseInt(const std::string& s) {
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

bool realtimeMode(const std::string& mode) { return mode == "realtime"; }

// A missing or unreadable count means 1, and 50 becomes 10. Looking up p["max_pages"] adds an
// empty entry when there is none, which is why `p` is not const.
int64_t pagesAsked(Params& p) { return std::clamp<int64_t>(parseInt(p["max_pages"]).value_or(1), 1, 10); }

namespace {

// Takes the standard alphabet without line breaks, in whole groups of four, with '=' only in the
// last two places. Empty text is refused.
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
  // The bytes must be unsigned: where char is signed, values from 0x80 up would be negative and
  // never match.
  for (unsigned char c : s)
    if (c >= 0xE3 && c <= 0xE9) return true;  // lead bytes of the CJK blocks in UTF-8
  return false;
}

const korvane::Registry& registry() {
  // Loaded on first use and kept until the program ends, so pointers to its commands stay valid.
  // C++ makes this initialisation thread-safe, which matters because commands are looked up before
  // the lock is taken.
  static const korvane::Registry r = korvane::Load();
  return r;
}

// The registry's rules: required parameters of the mode, whole numbers, listed values.
std::optional<Outcome> checkFlags(const korvane::CommandSpec& entry, const std::string& mode, Params& p) {
  for (const auto& flag : entry.Flags) {
    // Flags of other modes are skipped altogether, so their values are neither required nor
    // checked against the rules below.
    if (!flag.FlagAppliesToMode(mode)) continue;
    // Asks count() first so that a missing parameter is not added to `p`. Missing and empty are
    // then treated alike.
    const std::string v = p.count(flag.Param) ? p[flag.Param] : "";
    if (v.empty() && flag.Required)
      return Outcome::Refuse(fmt::format("missing required parameter {} (--{})", flag.Param, flag.Name),
                             {{"missing", flag.Param}});
    // An optional parameter left empty is accepted as it is, before the number and list checks,
    // which it would fail.
    if (v.empty()) continue;
    if (flag.Kind == korvane::FlagKind::Int && !parseInt(v))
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
  // Empty dates pass, so code that needs one depends on checkFlags having required it.
  for (const char* key : {"date", "start_date", "end_date"})
    if (p.count(key) && !p[key].empty() && !epochDayOf(p[key]))
      return Outcome::Refuse(fmt::format("parameter {} must be a date YYYY-MM-DD, got \"{}\"", key, p[key]));
  // Unlike the other values, an image that is present but empty is refused, because isBase64
  // rejects empty text.
  if (p.count("image_base64") && !isBase64(p["image_base64"]))
    return Outcome::Refuse("image_base64 is not standard Base64 text");
  // Four characters stand for up to three bytes, padding counted as data. The longest text that
  // passes has 2796200 characters, for 2097150 bytes; the length is already known to be a multiple
  // of four.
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
    // The same window in words, used only in the refusal message, so it has to change together
    // with windowDays.
    const char* window;
  };
  static const Period periods[] = {{"daily", 30, "30 days"},
                                   {"weekly", 183, "6 months"},
                                   {"monthly", 365, "12 months"}};
  // A missing or unreadable rank_type reads as 0 and is clamped to 1, daily. The result minus one
  // is the index into `periods`, whose order must stay daily, weekly, monthly.
  const int type = std::clamp(std::atoi(p["rank_type"].c_str()), 1, 3);
  const Period& period = periods[type - 1];
  // Needs a date that parses, which is why readParams runs the checks first.
  const int64_t day = *epochDayOf(p["date"]), yesterday = today - 1;
  // Tests the day asked for, not the start of its period. For daily ranks exactly 30 days back
  // still passes and 31 does not.
  if (day < today - period.windowDays)
    return Outcome::Refuse(fmt::format("date {} is outside the freshness window of {} ranks ({} back from {})",
                                       p["date"], period.name, period.window, dateOf(today)),
                           {{"date", p["date"]}, {"earliest", dateOf(today - period.windowDays)}});
  // Day 4, 1970-01-05, gives (4 + 3) % 7 = 0 and stays where it is; day 0 goes back three days to
  // the Monday before.
  auto monday = [](int64_t d) { return d - (d + 3) % 7; };  // day 0 was a Thursday
  // The first eight characters of the date are the year and month with both dashes, so adding "01"
  // gives the month's first day.
  auto first = [](int64_t d) { return *epochDayOf(dateOf(d).substr(0, 8) + "01"); };
  int64_t anchor = day, latest = yesterday;
  if (type == 2) {
    anchor = monday(day);
    // The latest week whose Sunday is no later than yesterday. If yesterday was a Sunday, six days
    // back is that week's own Monday; if it was a Saturday, six days back falls in the week
    // before.
    latest = monday(yesterday - 6);
  } else if (type == 3) {
    anchor = first(day);
    // The day before the first of today's month lies in the last complete month. Both 2026-03-01
    // and 2026-03-31 as today give 2026-02-01.
    latest = first(first(yesterday + 1) - 1);
  }
  // The earlier of the two wins, so a date in the future or in a period still running moves back
  // to the last complete one.
  p["date"] = dateOf(std::min(anchor, latest));
  return std::nullopt;
}

// The registry's command `entity verb`; the last of equal ones, nullptr when there is none.
const korvane::CommandSpec* findCommand(const std::string& entity, const std::string& verb) {
  const korvane::CommandSpec* entry = nullptr;
  for (const auto& c : registry().Commands)
    if (c.Entity == entity && c.Verb == verb) entry = &c;
  return entry;
}

// The first value of each field, checked against the command's flags and the values they take;
// a ranking's period date is snapped to its period.
std::optional<Outcome> readParams(const korvane::CommandSpec& entry, const std::string& mode, const Fields& f,
                                  int64_t today, Params& p) {
  // The first value is kept even when it is empty; later ones do not fill it in.
  for (const auto& [k, v] : f.values)
    if (!p.count(k)) p[k] = v;
  // The checks must come before the period step, which reads the date without testing it again.
  if (auto bad = checkFlags(entry, mode, p)) return bad;
  if (auto bad = checkValues(p)) return bad;
  if (entry.Verb != "rank") return std::nullopt;
  return snapPeriodDate(p, today);
}

// The parts of a comma-separated list, empty ones included ("" gives none).
std::vector<std::string> splitCommas(const std::string& s) {
  std::vector<std::string> parts;
  // A comma at the end leaves one more empty part: "a," gives "a" and "". The loop ends at the
  // part with no comma after it.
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
    // Empty parts are skipped and do not count towards the limit; repeated ids are kept and do
    // count.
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
  // Lives have their own reply in both modes, so they leave before the id handling below.
  if (r.entity == "live") return liveDetail(r);
  if (r.mode == "realtime") {
    if (r.entity == "creator") return Outcome::Data(r.creatorByHandle(p["unique_id"]));
    auto id = parseInt(p["video_id"]);
    // Realtime mode takes exactly one video id, so an empty value is refused here, whereas an
    // empty list below gives an empty reply.
    if (!id || *id <= 0) return Outcome::Refuse(fmt::format("video_id: \"{}\" is not a numeric id", p["video_id"]));
    return Outcome::Data(r.withRelations(r.gen.video(*id), *id));
  }
  std::vector<int64_t> ids;
  // The parameter that holds the ids differs by entity. The seller's has a singular name but goes
  // through the same list reading, and only its first entity is returned.
  const std::string key = r.entity == "creator"   ? "user_ids"
                          : r.entity == "product" ? "product_ids"
                          : r.entity == "seller"  ? "seller_id"
                                                  : "video_ids";
  if (auto bad = idList(p, key, 10, ids)) return *bad;
  Json list = Json::array();
  for (int64_t id : ids) list.push_back(r.withRelations(r.gen.item(*kind, id), id));
  // Creators can also be asked for by handle; these follow the ones found by id, and empty parts
  // are skipped.
  if (r.entity == "creator")
    for (const std::string& handle : splitCommas(p["unique_ids"]))
      if (!handle.empty()) list.push_back(r.creatorByHandle(handle));
  if (r.entity == "seller") return Outcome::Data(list.empty() ? Json::object() : list[0]);
  Json out = {{"list", list}, {"total", list.size()}};
  // Asking for nothing is not an error: the reply is an empty list with a hint naming the
  // parameter to pass.
  if (list.empty())
    out["hint"] = fmt::format("pass {} to look up entities", r.entity == "creator" ? "user_ids or unique_ids" : key);
  return Outcome::Data(out);
}

}  // namespace

// Refuses in a fixed order: unknown command (404), unsupported mode, wrong method (405), then bad
// parameters. The method is checked after the mode because each mode has its own.
Outcome Sandbox::Data(const std::string& entity, const std::string& verb, const std::string& method, const Fields& f) {
  const korvane::CommandSpec* entry = findCommand(entity, verb);
  if (!entry) return Outcome::Refuse(fmt::format("unknown data command {} {}", entity, verb), nullptr, 404);

  // An absent or empty mode means the command's default.
  const std::string mode = f.First("mode").empty() ? entry->DefaultMode : f.First("mode");
  auto modeIt = entry->Modes.find(mode);
  if (modeIt == entry->Modes.end())
    return Outcome::Refuse(fmt::format("mode \"{}\" is not supported by {} {}; allowed: {}", mode, entity, verb,
                                       fmt::join(entry->ModeNames(), ", ")));
  const std::string_view wantMethod = korvane::Name(modeIt->second.Method);
  if (method != wantMethod)
    return Outcome::Refuse(fmt::format("{} {} takes {} requests, not {}", entity, verb, wantMethod, method), nullptr,
                           405);

  // One day for the whole request: the checks and the data agree even across midnight.
  const int64_t today = std::chrono::system_clock::to_time_t(clock_()) / 86400;
  Params p;
  if (auto bad = readParams(*entry, mode, f, today, p)) return *bad;

  // Held until the reply is built, because the Request below works on related_. The checks above
  // run without it, so a refused request does not wait for others.
  std::lock_guard lock(mu_);
  // Keeps the memory bounded by dropping everything at once. Entities whose relations are lost are
  // still generated from their ids, without the remembered fields.
  if (related_.size() > 200000) related_.clear();
  // The generator's text is `sk` whenever that parameter is present, even if empty, and `keyword`
  // otherwise.
  Gen gen{settings_.seed, p.count("sk") ? p["sk"] : (p.count("keyword") ? p["keyword"] : ""), today};
  if (entity == "category") gen.keyword.clear();
  // An explicit language decides; only when it is empty does a CJK keyword select Chinese.
  const bool zh = p["language"] == "zh-CN" || (p["language"].empty() && hasCJK(p["keyword"]));
  if (entity == "category" && verb == "tree") return categoryTree(p, zh);
  if (entity == "category" && verb == "resolve") return categoryResolve(p, zh);

  const Request r{entity, verb, mode, p, gen, settings_.seed, related_};
  if (verb == "detail") return detail(r);
  // The next two calls return a value only for commands they handle; without one the request falls
  // through to trend and finally to the general list.
  if (auto single = creatorObject(r)) return *single;
  if (auto single = videoObject(r)) return *single;
  if (verb == "trend") return trend(r);
  return listOf(r, *entry, modeIt->second.Pagination);
}

}  // namespace vidrune::sandbox
