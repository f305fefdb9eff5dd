#pragma once
// What the data command files share: ids that carry their region and category leaf, the entities
// made from an id alone (so one id is one entity in every command), and a request past its
// checks. Sandbox::Data (data.cpp) checks and dispatches; one file per group of entities.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "korvane/registry.hpp"
#include "sandbox/hash.hpp"
#include "sandbox/state.hpp"

namespace vidrune::sandbox {

using Json = nlohmann::json;
using Params = std::map<std::string, std::string>;

extern const std::vector<std::string> kRegions;
extern const char* const kFirst[16];
extern const char* const kWord[12];

constexpr int64_t kBlock = 100000000000000000LL;  // ids keep region and category in digits 13-16
enum class Kind { Creator, Product, Seller, Video, Live, Comment, Hashtag, Music };
int64_t baseOf(Kind k);
int64_t makeId(Kind k, int region, int leaf, uint64_t h);
std::string regionOfId(int64_t id);
int leafOfId(int64_t id);
int leafSlot(int leafIndex);
// An id of kind `k` in the region and category of `id`: a product's seller, a video's creator.
int64_t relatedId(Kind k, int64_t id, uint64_t h);
const char* idKey(Kind k);

std::string lower(std::string s);
std::string slug(const std::string& s);
double money(int64_t cents);
std::string dateOf(int64_t epochDay);
std::optional<int64_t> epochDayOf(const std::string& s);
std::optional<int64_t> parseInt(const std::string& s);
bool realtimeMode(const std::string& mode);
// How many pages one request fetches (max_pages, 1 to 10): the service joins them into one list.
int64_t pagesAsked(Params& p);
std::optional<Kind> kindOf(const std::string& entity, const std::string& verb, const std::string& findType);

// One day of an entity, as its trend shows it (the fields of its kind), or several days summed.
struct Day {
  int64_t followersIncr = 0, views = 0;  // creators
  int64_t viewsIncr = 0, likesIncr = 0;  // videos
  int64_t saleCnt = 0, saleGmvCents = 0;
  Day& operator+=(const Day& d);
};
// The days an entity's 30-day counters (sale_cnt_30d, followers_30d_incr) add up.
constexpr int64_t kCounterDays = 30;

// Every field of an entity comes from its id, the seed and the day (data_<group>.cpp).
struct Gen {
  uint64_t seed;
  std::string keyword;  // names the hashtags and music a search finds
  int64_t today = 0;    // the service's day (days since 1970-01-01, UTC); its data ends the day before

  Rng rng(Kind k, int64_t id) const { return Rng(Mix(Mix(seed, static_cast<uint64_t>(k)), static_cast<uint64_t>(id))); }
  Json categoryFields(int leaf, bool full) const;
  Json creator(int64_t id) const;
  Json product(int64_t id) const;
  Json seller(int64_t id) const;
  Json video(int64_t id) const;
  Json live(int64_t id) const;
  Json comment(int64_t id) const;
  Json hashtag(int64_t id) const;
  Json music(int64_t id) const;
  Json item(Kind k, int64_t id) const;
  // The entity's day `epochDay` (data_trends.cpp), and its last kCounterDays complete days summed.
  Day day(Kind k, int64_t id, int64_t epochDay) const;
  Day recent(Kind k, int64_t id) const;
};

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

  Json withRelations(Json j, int64_t id) const;
  Json creatorById(int64_t id) const;
  Json creatorByHandle(const std::string& handle) const;
};

// The single objects of a group, or nothing when the request is not one of them.
std::optional<Outcome> creatorObject(const Request& r);
std::optional<Outcome> videoObject(const Request& r);
Outcome liveDetail(const Request& r);
// An entity's trend: one point per day of the range (data_trends.cpp).
Outcome trend(const Request& r);
// Search and categories.
Outcome categoryTree(Params& p, bool zh);
Outcome categoryResolve(Params& p, bool zh);
std::vector<int> leavesForKeyword(const std::string& keyword);
// The lists of every group: population, filters, order and the page (data_lists.cpp).
Outcome listOf(const Request& r, const korvane::CommandSpec& entry, korvane::Paging style);

}  // namespace vidrune::sandbox
