// What searches find besides the entities (hashtags, music), and the category tree.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "sandbox/catalog.hpp"
#include "sandbox/data.hpp"

namespace vidrune::sandbox {

// The name starts from the search keyword when there is one, otherwise from the id's category. The
// same id therefore has another name under another keyword, while its counts stay put, because
// choosing the base uses no draw.
Json Gen::hashtag(int64_t id) const {
  Rng r = rng(Kind::Hashtag, id);
  const std::string base = keyword.empty() ? slug(Categories()[leafOfId(id)].en) : slug(keyword);
  // With the empty tail the hashtag is the bare slug. The draw below uses the array's length, 6.
  const char* tails[] = {"", "tok", "finds", "haul", "review", "tiktokmademebuyit"};
  return {{"hashtag_id", id},
          {"name", base + tails[r.Below(6)]},
          {"video_count", r.Between(100, 5000000)},
          {"view_count", r.Between(10000, 900000000)}};
}

// As with hashtags, a keyword changes only the title: "Sandbox Beat 7" becomes the keyword
// followed by 7 for the same id.
Json Gen::music(int64_t id) const {
  Rng r = rng(Kind::Music, id);
  return {{"music_id", id},
          {"title", fmt::format("{} {}", keyword.empty() ? "Sandbox Beat" : keyword, r.Between(1, 99))},
          {"author", std::string(kFirst[r.Below(16)]) + " " + kWord[r.Below(12)]},
          {"duration", r.Between(15, 60)},
          {"video_count", r.Between(10, 3000000)},
          {"create_time", 1767225600 + r.Below(30000000)}};
}

const char* languageOf(bool zh) { return zh ? "zh-CN" : "en-US"; }
std::string nameIn(const Category& c, bool zh) { return zh ? c.zh : c.en; }

Json categoryNode(int i, bool zh) {
  const auto& cats = Categories();
  Json j = {{"category_id", cats[i].id}, {"name", nameIn(cats[i], zh)}, {"level", cats[i].level}};
  auto chain = Chain(i);
  const char* keys[] = {"l1_id", "l2_id", "l3_id"};
  // The chain runs from the top level down, and its length decides which ids are set: a chain of
  // two gives l1_id and l2_id, and no l3_id. A chain longer than the three keys would read past
  // them.
  for (size_t k = 0; k < chain.size(); ++k) j[keys[k]] = cats[chain[k]].id;
  return j;
}

// Gives direct children only, in catalog order, by comparing each category's parent index with the
// given one.
Json childrenOf(int at, bool zh, bool allHaveChildren) {
  const auto& cats = Categories();
  Json list = Json::array();
  for (size_t k = 0; k < cats.size(); ++k) {
    if (cats[k].parent != at) continue;
    Json child = categoryNode(static_cast<int>(k), zh);
    // Level 3 is the deepest level, so its nodes report no children unless the caller forces the
    // flag.
    child["has_children"] = allHaveChildren || cats[k].level < 3;
    list.push_back(child);
  }
  return list;
}

// Answers in two shapes. With a parent it is a flat list of that category's direct children.
// Without one it is the level 1 categories with their children nested one step deep, so level 3
// shows up only when a level 2 parent is asked for.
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
  // Must come before the find() calls: an empty string is found in every name, and would score 0.8
  // everywhere.
  if (want.empty()) return 0;
  if (name.find(want) != std::string::npos) return 0.8;
  // The keyword says more than the name does: "red lipstick" against "lipstick".
  if (want.find(name) != std::string::npos) return 0.7;
  // Dropping the last letter lets "candles" match "candle holder". The length check keeps at least
  // two letters to search for.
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
    // English names are compared in lower case on both sides, Chinese names with the keyword as
    // typed; the better score counts.
    const double s = std::max(matchScore(lower(cats[i].en), want), matchScore(cats[i].zh, keyword));
    // Strictly greater, so among equal scores the category that comes first in the catalog is
    // kept.
    if (s > best) {
      best = s;
      at = static_cast<int>(i);
    }
  }
  // Accepts an equal name (1.0) or a name containing the keyword (0.8). The weaker scores of 0.7
  // and 0.5 fall back to every leaf, so "red lipstick" doesn't narrow the search to "lipstick".
  return LeavesUnder(best >= 0.75 ? at : -1);
}

Outcome categoryResolve(Params& p, bool zh) {
  const auto& cats = Categories();
  const std::string want = lower(p["keyword"]);
  // Zero means any level. Text that isn't a number also becomes 0 and so filters nothing.
  const int level = p["level"].empty() ? 0 : std::atoi(p["level"].c_str());
  const int64_t limit = std::clamp<int64_t>(p["limit"].empty() ? 10 : *parseInt(p["limit"]), 1, 50);
  std::vector<std::pair<double, int>> scored;
  for (size_t i = 0; i < cats.size(); ++i) {
    if (level && cats[i].level != level) continue;
    const double s = matchScore(lower(nameIn(cats[i], zh)), want);
    // The small bonus puts deeper categories first among equal matches: 0.83 at level 3 against
    // 0.81 at level 1. At 0.03 at most, it can't lift a match over a better kind, as those lie at
    // least 0.1 apart.
    if (s > 0) scored.push_back({s + cats[i].level * 0.01, static_cast<int>(i)});
  }
  std::sort(scored.begin(), scored.end(), [](auto& a, auto& b) { return a.first > b.first; });
  Json matches = Json::array();
  for (const auto& [s, i] : scored) {
    if (static_cast<int64_t>(matches.size()) >= limit) break;
    Json j = categoryNode(i, zh);
    // An equal name with its bonus reaches up to 1.03, so the reported score is capped at 1.
    j["score"] = std::round(std::min(s, 1.0) * 100) / 100;
    std::vector<std::string> names;
    for (int a : Chain(i)) names.push_back(nameIn(cats[a], zh));
    j["path"] = fmt::format("{}", fmt::join(names, " > "));
    matches.push_back(j);
  }
  Json out = {{"keyword", p["keyword"]}, {"language", languageOf(zh)}, {"matches", matches}};
  // The limit sits between the kinds of match even with the bonus: a 0.7 match reaches 0.73 at
  // most and gets the hint, a 0.8 match starts at 0.81 and doesn't.
  if (scored.empty() || scored.front().first < 0.75)
    out["hint"] =
        "No strong match: browse 'category tree', pick the L1/L2 branch by meaning, then 'category tree "
        "--parent <L2 id>' for its leaves.";
  return Outcome::Data(out);
}

}  // namespace vidrune::sandbox
