// Videos and lives.
#include <fmt/format.h>

#include "sandbox/catalog.hpp"
#include "sandbox/data.hpp"

namespace vidrune::sandbox {

// Generates video and live records from an id and answers two kinds of request with them. Both
// generators use their first draw to choose a creator, then fill the other fields from later
// draws. liveDetail reshapes a generated live for the user asked about, while videoObject serves
// captions and leaves other requests to its caller.
Json Gen::video(int64_t id) const {
  Rng r = rng(Kind::Video, id);
  const std::string region = regionOfId(id);
  const int leaf = leafOfId(id);
  const int64_t creatorId = relatedId(Kind::Creator, id, r.Next());
  const Day days = recent(Kind::Video, id);
  // The base for likes, comments and shares, which divide it: 12000000 views with a divisor of 20
  // give 600000 likes. It is at least 1000, so likes never reach zero, though comments can.
  const int64_t views = days.viewsIncr + r.Between(1000, 50000000);  // those days and every day before
  const std::string topic = lower(Categories()[leaf].en);
  // Braced fields are evaluated top to bottom, so reordering those that draw changes their values
  // for the same id.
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
            {"total_sale_cnt", days.saleCnt + r.Between(0, 90000)},
            {"sale_cnt_30d", days.saleCnt},
            {"total_sale_gmv_amt", money(r.Between(0, 300000000))},
            {"sales_flag", r.Below(3) == 0 ? 0 : 1},
            {"created_by_ai", r.Below(6) == 0 ? "true" : "false"},
            {"is_ad", r.Below(5) == 0 ? 1 : 0},
            {"product_category_id", Categories()[Chain(leaf)[0]].id},
            {"cover_url", fmt::format("https://sandbox.invalid/video/{}.jpg", id)}};
  return j;
}

// Unlike a video, a live draws its sales directly and takes nothing from the daily points.
Json Gen::live(int64_t id) const {
  Rng r = rng(Kind::Live, id);
  const std::string region = regionOfId(id);
  const int leaf = leafOfId(id);
  const int64_t creatorId = relatedId(Kind::Creator, id, r.Next());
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

// Any numeric room gets an answer, since the live is generated and not looked up.
Outcome liveDetail(const Request& r) {
  Params& p = r.p;
  auto room = parseInt(p["room_id"]);
  auto user = parseInt(p["user_id"]);
  if (!room || !user) return Outcome::Refuse("room_id and user_id must be numeric ids");
  Json j = r.gen.live(*room);
  // live() chose a host from the room id; id and nickname are replaced together so that both
  // describe the requested user.
  j["user_id"] = *user;
  j["nickname"] = r.creatorById(*user)["nickname"];
  j["status"] = "ended";
  return Outcome::Data(j);
}

// An empty optional means the request is not one handled here, which differs from a refusal.
std::optional<Outcome> videoObject(const Request& r) {
  Params& p = r.p;
  if (r.entity == "video" && r.verb == "captions") {
    auto id = parseInt(p["video_id"]);
    if (!id) return Outcome::Refuse(fmt::format("video_id: \"{}\" is not a numeric id", p["video_id"]));
    const char* lines[] = {"Okay, you need to see this.", "I have tried so many of these.", "This one actually works.",
                           "Look at the difference.", "Link is in the shop tab!"};
    Json list = Json::array();
    // Captions start 3 apart and last 2.8, leaving a gap of 0.2: the third runs from 6.0 to 8.8.
    // The bound must match the number of lines.
    for (int i = 0; i < 5; ++i) list.push_back({{"start", i * 3.0}, {"end", i * 3.0 + 2.8}, {"text", lines[i]}});
    return Outcome::Data({{"video_id", *id}, {"language", "en"}, {"captions", list}});
  }
  return std::nullopt;
}

}  // namespace vidrune::sandbox
