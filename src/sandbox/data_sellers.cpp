// Sellers (shops).
#include <fmt/format.h>

#include "sandbox/catalog.hpp"
#include "sandbox/data.hpp"

namespace vidrune::sandbox {

// Builds the whole JSON record of one shop from its id, drawing most fields in order from a
// generator keyed by that id, so a draw added midway shifts the values after it.
Json Gen::seller(int64_t id) const {
  Rng r = rng(Kind::Seller, id);
  const std::string region = regionOfId(id);
  const int leaf = leafOfId(id);
  const char* kinds[] = {"Store", "Official", "Shop", "Outlet"};
  // Summed from the same daily points the trend lists; the total adds at least 100, so it stays
  // above this count.
  const int64_t sales30d = recent(Kind::Seller, id).saleCnt;
  Json j = {{"seller_id", id},
            {"shop_name",
             fmt::format("{} {} {}", kWord[r.Below(12)], Categories()[Chain(leaf)[1]].en, kinds[r.Below(4)])},
            {"shop_code", fmt::format("{}LC{:06}", region, r.Below(1000000))},
            {"region", region},
            {"rating", static_cast<double>(r.Between(35, 50)) / 10.0},
            {"total_product_cnt", r.Between(5, 2000)},
            {"total_creator_cnt", r.Between(0, 5000)},
            {"total_sale_cnt", sales30d + r.Between(100, 3000000)},  // those days and every day before
            {"sale_cnt_30d", sales30d},
            {"total_sale_gmv_amt", money(r.Between(100000, 5000000000))}};
  // Merged last: a key already set above would be replaced.
  j.update(categoryFields(leaf, true));
  return j;
}

}  // namespace vidrune::sandbox
