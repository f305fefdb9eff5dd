// The lists of every group: which items a request holds, its filters, its order, and the page
// in the mode's style.
#include <algorithm>
#include <functional>
#include <set>

#include <fmt/format.h>

#include "sandbox/catalog.hpp"
#include "sandbox/data.hpp"

namespace vidrune::sandbox {

namespace {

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

// Request parameters that only page or order a list: they don't change which items exist.
bool shapesPopulation(const std::string& key) {
  static const std::set<std::string> paging = {"page",         "page_size", "max_pages", "offset", "cursor",
                                               "scroll_param", "mode",      "size",      "limit"};
  return !paging.count(key) && key.find("sort") == std::string::npos && key.find("rank_field") == std::string::npos;
}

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
  // A realtime feed always runs past its first page of 20.
  pop.count = realtimeMode(r.mode) ? 30 + static_cast<int64_t>(pop.key % 70) : 40 + static_cast<int64_t>(pop.key % 160);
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
Outcome pageOf(const std::vector<Json>& items, korvane::Paging style, Params& p) {
  using korvane::Paging;
  const int64_t total = static_cast<int64_t>(items.size());
  const bool pageStyle = style == Paging::Page || p.count("page");
  const std::string tokenKey = style == Paging::Scroll ? "scroll_param" : style == Paging::Cursor ? "cursor" : "offset";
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
  const int64_t end = start + size * pagesAsked(p);
  Json list = Json::array();
  for (int64_t i = start; i < end && i < total; ++i) list.push_back(items[i]);
  Json out = {{"list", list}, {"has_more", end < total}};
  if (pageStyle) {
    out["page"] = start / size + 1;
    out["page_size"] = size;
    out["total"] = total;
  }
  if (style != Paging::Page)
    out[style == Paging::Scroll ? "next_scroll_param" : "next_cursor"] = end < total ? std::to_string(end) : "";
  return Outcome::Data(out);
}

}  // namespace

Outcome listOf(const Request& r, const korvane::CommandSpec& entry, korvane::Paging style) {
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

}  // namespace vidrune::sandbox
