// Products and their buyers' comments.
#include <fmt/format.h>

#include "sandbox/catalog.hpp"
#include "sandbox/data.hpp"

namespace vidrune::sandbox {

namespace {

// Regions outside the table fall back to USD. The returned pointers are to string literals, so
// they stay valid for the whole run.
const char* currencyOf(const std::string& region) {
  static const std::map<std::string, const char*> c = {{"US", "USD"}, {"GB", "GBP"}, {"DE", "EUR"}, {"ES", "EUR"},
                                                       {"FR", "EUR"}, {"IT", "EUR"}, {"JP", "JPY"}, {"MX", "MXN"},
                                                       {"BR", "BRL"}, {"ID", "IDR"}, {"MY", "MYR"}, {"PH", "PHP"},
                                                       {"SG", "SGD"}, {"TH", "THB"}, {"VN", "VND"}};
  auto it = c.find(region);
  return it == c.end() ? "USD" : it->second;
}

// The draws in Gen::product and Gen::comment use the sizes of these arrays as plain numbers (12, 6
// and 7). Change an array's length and its Below() argument together: a shorter array would be
// read past its end, and added entries would not be picked.
const char* kAdj[] = {"Velvet", "Ultra", "Pro",    "Mini",   "Classic", "Soft",
                      "Smart",  "Eco",   "Deluxe", "Travel", "Silky",   "Bold"};
// The first entry is empty, so some titles end at the category name.
const char* kSuffix[] = {"", " Set of 3", " with Gift Box", " (2-Pack)", ", Long-Lasting", ", Best Seller Edition"};
const char* kComment[] = {"Exactly as shown, love it!",
                          "Arrived fast and works great.",
                          "Good value for the price.",
                          "Color is a bit different from the video.",
                          "Bought a second one for my sister.",
                          "Packaging was damaged but the product is fine.",
                          "Would buy again."};

}  // namespace

Json Gen::product(int64_t id) const {
  Rng r = rng(Kind::Product, id);
  const std::string region = regionOfId(id);
  const int leaf = leafOfId(id);
  const int64_t priceCents = r.Between(299, 15999);
  const int64_t sales30d = recent(Kind::Product, id).saleCnt;
  const int64_t sales = sales30d + r.Between(0, 800000);  // those days and every day before
  Json j = {{"product_id", id},
            {"title", fmt::format("{} {}{}", kAdj[r.Below(12)], Categories()[leaf].en, kSuffix[r.Below(6)])},
            {"region", region},
            {"currency", currencyOf(region)},
            {"avg_price", money(priceCents)},
            {"min_price", money(priceCents * 9 / 10)},
            {"max_price", money(priceCents * 12 / 10)},
            {"total_sale_cnt", sales},
            {"sale_cnt_30d", sales30d},
            {"total_sale_gmv_amt", money(sales * priceCents)},
            {"rating", static_cast<double>(r.Between(30, 50)) / 10.0},
            {"review_cnt", r.Between(0, 40000)},
            {"total_video_cnt", r.Between(0, 5000)},
            {"total_creator_cnt", r.Between(0, 3000)},
            {"seller_id", relatedId(Kind::Seller, id, r.Next())},
            {"free_shipping", r.Below(2)},
            {"is_hot", r.Below(5) == 0 ? 1 : 0},
            {"off_mark", r.Below(10) == 0 ? 1 : 0},
            {"image_url", fmt::format("https://sandbox.invalid/product/{}.jpg", id)}};
  j.update(categoryFields(leaf, true));
  return j;
}

// Text and rating are drawn separately, so a cheerful text can come with a low rating. The time is
// a drawn offset from a fixed base, not from the clock, which keeps the answer the same whenever
// it is asked for.
Json Gen::comment(int64_t id) const {
  Rng r = rng(Kind::Comment, id);
  return {{"comment_id", id},          {"text", kComment[r.Below(7)]},
          {"rating", r.Between(1, 5)}, {"nickname", std::string(kFirst[r.Below(16)]) + " " + kWord[r.Below(12)]},
          {"likes", r.Below(3000)},    {"create_time", 1767225600 + r.Below(30000000)}};
}

}  // namespace vidrune::sandbox
