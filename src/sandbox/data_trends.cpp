// An entity day by day: the points of its trend, and its 30-day counters, which are those points
// summed over the same days, so the two answers agree.
#include <algorithm>

#include <fmt/format.h>

#include "sandbox/data.hpp"

namespace vidrune::sandbox {

namespace {

// How busy an entity is, 1 to 100 percent of the busiest: its days vary around its own level, so
// entities differ in their last 30 days as they do in their totals.
int64_t paceOf(uint64_t seed, int64_t id) {
  return 1 + Rng(Mix(Mix(seed, static_cast<uint64_t>(id)), 0x7ace)).Below(100);
}

}  // namespace

Day& Day::operator+=(const Day& d) {
  followersIncr += d.followersIncr;
  views += d.views;
  viewsIncr += d.viewsIncr;
  likesIncr += d.likesIncr;
  saleCnt += d.saleCnt;
  saleGmvCents += d.saleGmvCents;
  return *this;
}

Day Gen::day(Kind k, int64_t id, int64_t epochDay) const {
  Rng r(Mix(Mix(seed, static_cast<uint64_t>(id)), static_cast<uint64_t>(epochDay)));
  const int64_t pace = paceOf(seed, id);
  auto draw = [&](int64_t lo, int64_t hi) { return r.Between(lo, hi) * pace / 100; };
  Day d;
  if (k == Kind::Creator) {
    d.followersIncr = draw(-50, 5000);
    d.views = draw(100, 900000);
  } else if (k == Kind::Video) {
    d.viewsIncr = draw(0, 500000);
    d.likesIncr = draw(0, 30000);
  }
  d.saleCnt = draw(0, 4000);
  d.saleGmvCents = draw(0, 8000000);
  return d;
}

Day Gen::recent(Kind k, int64_t id) const {
  Day sum;
  for (int64_t d = today - kCounterDays; d < today; ++d) sum += day(k, id, d);
  return sum;
}

// One point per day of the range, a page of them at a time (or max_pages pages).
Outcome trend(const Request& r) {
  Params& p = r.p;
  const int64_t from = *epochDayOf(p["start_date"]), to = *epochDayOf(p["end_date"]);
  if (to < from) return Outcome::Refuse("end_date is before start_date");
  if (to - from > 180) return Outcome::Refuse("the range may span at most 180 days");
  const std::string idParam = r.entity == "creator" ? "user_id" : r.entity + "_id";
  auto id = parseInt(p[idParam]);
  if (!id) return Outcome::Refuse(fmt::format("{}: \"{}\" is not a numeric id", idParam, p[idParam]));
  const std::optional<Kind> kind = kindOf(r.entity, "detail", "");
  if (!kind) return Outcome::Refuse(fmt::format("{} trend has no data in the sandbox", r.entity), nullptr, 404);
  const int64_t page = std::clamp<int64_t>(parseInt(p["page"]).value_or(1), 1, 1000000);
  const int64_t size = parseInt(p["page_size"]).value_or(10);
  if (size < 1 || size > 200) return Outcome::Refuse("page_size must be from 1 to 200");
  const int64_t days = to - from + 1;
  const int64_t end = (page - 1 + pagesAsked(p)) * size;  // max_pages pages from `page` on
  Json list = Json::array();
  for (int64_t i = (page - 1) * size; i < days && i < end; ++i) {
    const Day d = r.gen.day(*kind, *id, from + i);
    Json pt = {{"date", dateOf(from + i)}};
    if (*kind == Kind::Creator) {
      pt["followers_incr"] = d.followersIncr;
      pt["views"] = d.views;
    } else if (*kind == Kind::Video) {
      pt["views_incr"] = d.viewsIncr;
      pt["likes_incr"] = d.likesIncr;
    }
    pt["sale_cnt"] = d.saleCnt;
    pt["sale_gmv_amt"] = money(d.saleGmvCents);
    list.push_back(pt);
  }
  return Outcome::Data(
      {{idParam, *id}, {"list", list}, {"page", page}, {"page_size", size}, {"total", days}, {"has_more", end < days}});
}

}  // namespace vidrune::sandbox
