#include "output/row_kinds.hpp"

#include <algorithm>

#include "output/model_offer.hpp"
#include "output/output.hpp"

namespace vidrune::output {
namespace {

using Json = nlohmann::ordered_json;

const Json* member(const Json& row, std::string_view name) {
  const auto it = row.find(name);
  return it == row.end() ? nullptr : &*it;
}

// The integers of a list of objects' member: the credits of every price.
std::vector<int64_t> integersOf(const Json* list, std::string_view name) {
  std::vector<int64_t> out;
  if (!list || !list->is_array()) return out;
  for (const Json& item : *list) {
    const Json* v = item.is_object() ? member(item, name) : nullptr;
    if (v && v->is_number_integer()) out.push_back(v->get<int64_t>());
  }
  return out;
}

// Read as leniently as any reply may come: what has another shape is left out.
ModelOffer offerOf(const Json& row) {
  ModelOffer o;
  const Json* type = member(row, "durationType");
  o.range = type && type->is_string() && *type == "range";
  const Json* range = member(row, "durationRange");
  const Json* min = range && range->is_object() ? member(*range, "min") : nullptr;
  const Json* max = range && range->is_object() ? member(*range, "max") : nullptr;
  if (min && max && min->is_number_integer() && max->is_number_integer())
    o.durationRange = std::make_pair(min->get<int64_t>(), max->get<int64_t>());
  if (const Json* rates = member(row, "creditsPerSecond"); rates && rates->is_object()) {
    for (const auto& [resolution, rate] : rates->items())
      if (rate.is_number_integer()) o.perSecond.push_back(rate.get<int64_t>());
  }
  const Json* prices = member(row, "prices");
  o.durations = integersOf(prices, "duration");
  o.credits = integersOf(prices, "credits");
  return o;
}

std::string resolutionsOf(const Json& row) {
  const Json* list = member(row, "resolutions");
  if (!list || !list->is_array()) return list && list->is_string() ? list->get<std::string>() : "";
  std::string out;
  for (const Json& r : *list) {
    if (!out.empty()) out += ',';
    out += r.is_string() ? r.get_ref<const std::string&>() : EncodeCompact(r);
  }
  return out;
}

std::string durationsOf(const Json& row) { return DurationsText(offerOf(row)); }
std::string creditsOf(const Json& row) { return CreditsText(offerOf(row)); }

// The members are the service's own names, as its replies (and the sandbox's) hold them.
constexpr KindColumn kCreator[] = {{"name", {"nickname"}},
                                   {"handle", {"unique_id"}},
                                   {"followers", {"total_followers_cnt"}},
                                   {"engagement", {"engagement_rate"}},
                                   {"gmv", {"total_sale_gmv_amt"}}};
constexpr KindColumn kProduct[] = {{"title", {"title"}}, {"price", {"avg_price"}}, {"sales", {"total_sale_cnt"}}};
// Video tasks say taskId, image tasks id; a list of every type says the type of each.
constexpr KindColumn kTask[] = {{"id", {"taskId", "id"}},
                                {"type", {"type"}},
                                {"status", {"status"}},
                                {"model", {"model"}},
                                {"created", {"createdAt"}}};
constexpr KindColumn kModel[] = {{"name", {"value"}},
                                 {"resolutions", {"resolutions"}, resolutionsOf},
                                 {"durations", {"prices", "durationRange"}, durationsOf},
                                 {"credits", {"prices", "creditsPerSecond"}, creditsOf}};

// A video names its creator by id and handle, a live by id and nickname: only a creator's own
// row holds both the handle and the nickname.
constexpr RowKind kKinds[] = {{{"unique_id", "nickname"}, kCreator},
                              {{"product_id", "title"}, kProduct},
                              {{"status", "createdAt"}, kTask},
                              {{"value", "resolutions"}, kModel}};

}  // namespace

const RowKind* KindOfRows(const std::function<bool(std::string_view)>& holds) {
  const auto* kind = std::find_if(std::begin(kKinds), std::end(kKinds), [&holds](const RowKind& k) {
    return std::all_of(std::begin(k.marks), std::end(k.marks), holds);
  });
  return kind == std::end(kKinds) ? nullptr : kind;
}

}  // namespace vidrune::output
