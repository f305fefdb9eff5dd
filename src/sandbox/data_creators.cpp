// Creators: made from their id, named by id or by handle, and their single objects.
#include <charconv>

#include <fmt/format.h>

#include "sandbox/catalog.hpp"
#include "sandbox/data.hpp"

namespace vidrune::sandbox {

namespace {

// A creator's handle ends in its id's digits, so a handle leads back to the same creator.
std::string handleOf(int64_t id, const std::string& first, const std::string& word) {
  // The digits are the id's remainder by kBlock, so they leave out the kind's base, which
  // creatorIdOfHandle adds back. Both functions must use the same block size, or handles stop
  // resolving.
  return lower(first) + lower(word) + "." + std::to_string(id % kBlock);
}
// Reads the digits after the last dot, so earlier dots in a handle do no harm. "anna.12" gives the
// creator base plus 12. The name before the dot isn't checked here, so the result is only a
// candidate that creatorByHandle must confirm.
std::optional<int64_t> creatorIdOfHandle(const std::string& handle) {
  const size_t dot = handle.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  int64_t tail = -1;
  auto [end, ec] = std::from_chars(handle.data() + dot + 1, handle.data() + handle.size(), tail);
  // The whole tail has to be a number: "anna." and "anna.12x" are refused, and so is a number too
  // large for int64_t. from_chars accepts a minus sign, hence the test for negatives. A tail of
  // kBlock or more would reach outside the creators' block.
  if (ec != std::errc() || end != handle.data() + handle.size() || tail < 0 || tail >= kBlock) return std::nullopt;
  return baseOf(Kind::Creator) + tail;
}

}  // namespace

Json Gen::creator(int64_t id) const {
  Rng r = rng(Kind::Creator, id);
  const std::string region = regionOfId(id);
  const int leaf = leafOfId(id);
  const std::string first = kFirst[r.Below(16)], word = kWord[r.Below(12)];
  const Day days = recent(Kind::Creator, id);
  const int64_t followers = r.Between(2000, 9000000) + days.followersIncr;  // those days and every day before
  Json j = {{"user_id", id},
            {"unique_id", handleOf(id, first, word)},
            {"nickname", first + " " + word},
            {"region", region},
            {"avatar_url", fmt::format("https://sandbox.invalid/avatar/{}.jpg", id)},
            {"total_followers_cnt", followers},
            {"followers_30d_incr", days.followersIncr},
            {"total_video_cnt", r.Between(10, 3000)},
            {"avg_views_cnt", r.Between(500, 2000000)},
            {"engagement_rate", static_cast<double>(r.Between(50, 1500)) / 10000.0},
            {"total_product_cnt", r.Between(0, 400)},
            {"total_sale_cnt", days.saleCnt + r.Between(0, 500000)},
            {"sale_cnt_30d", days.saleCnt},
            {"total_sale_gmv_amt", money(r.Between(0, 900000000))},
            {"show_case_flag", r.Below(4) == 0 ? 0 : 1},
            {"sales_flag", r.Between(1, 4)},
            {"product_category_id", Categories()[Chain(leaf)[0]].id},
            {"influencer_category_name", Categories()[Chain(leaf)[0]].en}};
  return j;
}

Json Request::creatorById(int64_t id) const { return withRelations(gen.creator(id), id); }
// Our own handles name the creator of their digits; any other handle stands for a creator made
// from its hash, remembered so that its id shows the same handle in every later answer.
Json Request::creatorByHandle(const std::string& handle) const {
  if (auto id = creatorIdOfHandle(handle)) {
    Json j = creatorById(*id);
    // The digits alone fit any name, so the record must carry exactly the handle asked for.
    // Otherwise a foreign handle that happens to end in ".12" would be answered with creator 12's
    // data.
    if (j["unique_id"] == handle) return j;
  }
  const uint64_t h = Mix(seed, HashText(handle));
  // The region comes from the hash's low bits and the leaf from bit 20 upwards, so the two choices
  // don't move in step.
  const int64_t id = makeId(Kind::Creator, static_cast<int>(h % kRegions.size()),
                            static_cast<int>((h >> 20) % LeavesUnder(-1).size()), h);
  // Must be stored before creatorById runs, since that call lays the remembered values over the
  // generated record.
  related[id]["unique_id"] = handle;
  return creatorById(id);
}

// An empty optional means the command isn't one of these two; a bad id is a refusal instead.
std::optional<Outcome> creatorObject(const Request& r) {
  Params& p = r.p;
  if (r.entity == "creator" && r.verb == "region") {
    // There is no "not found" answer here: an unknown handle gets a creator made for it.
    const Json c = r.creatorByHandle(p["unique_id"]);
    return Outcome::Data({{"unique_id", c["unique_id"]}, {"region", c["region"]}});
  }
  if (r.entity == "creator" && r.verb == "milestones") {
    auto id = parseInt(p["user_id"]);
    if (!id) return Outcome::Refuse(fmt::format("user_id: \"{}\" is not a numeric id", p["user_id"]));
    Json c = r.creatorById(*id);
    Json list = Json::array();
    // A count of 250000 lists 1000, 10000 and 100000. Each date depends only on the id and the
    // threshold, so it repeats between requests.
    for (int64_t m : {1000, 10000, 100000, 1000000})
      if (c["total_followers_cnt"].get<int64_t>() >= m)
        list.push_back({{"followers", m}, {"reached_date", dateOf(19000 + (Mix(*id, m) % 2000))}});
    return Outcome::Data({{"user_id", *id}, {"total_followers_cnt", c["total_followers_cnt"]}, {"milestones", list}});
  }
  return std::nullopt;
}

}  // namespace vidrune::sandbox
