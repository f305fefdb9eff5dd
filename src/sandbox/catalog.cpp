/*
 * Turns a literal three-level tree of English and Chinese names into one flat list, with each node
 * followed by its descendants, and answers lookups by scanning that list. The list is built on
 * first use and not changed afterwards, so a position in it serves as a node's handle.
 * FindCategory turns an id into such a position; Chain and LeavesUnder then follow the parent
 * positions upwards.
 */
#include "sandbox/catalog.hpp"

namespace vidrune::sandbox {
namespace {

struct Leafy {
  const char* en;
  const char* zh;
};
struct Mid {
  Leafy name;
  std::vector<Leafy> leaves;
};
struct Top {
  Leafy name;
  std::vector<Mid> mids;
};

std::vector<Category> build() {
  const std::vector<Top> tree = {
      {{"Beauty & Personal Care", "美妆个护"},
       {{{"Makeup", "彩妆"}, {{"Lipstick", "口红"}, {"Foundation", "粉底"}, {"Mascara", "睫毛膏"}}},
        {{"Skincare", "护肤"}, {{"Face Serum", "精华"}, {"Moisturizer", "面霜"}, {"Sunscreen", "防晒霜"}}}}},
      {{"Womenswear & Underwear", "女装与女士内衣"},
       {{{"Dresses", "连衣裙"}, {{"Casual Dresses", "休闲连衣裙"}, {"Party Dresses", "派对连衣裙"}}},
        {{"Tops", "上衣"}, {{"T-shirts", "T恤"}, {"Blouses", "衬衫"}}}}},
      {{"Phones & Electronics", "手机与数码"},
       {{{"Phone Accessories", "手机配件"}, {{"Phone Cases", "手机壳"}, {"Chargers", "充电器"}}},
        {{"Audio", "影音"}, {{"Earbuds", "耳机"}, {"Bluetooth Speakers", "蓝牙音箱"}}}}},
      {{"Home Supplies", "居家日用"},
       {{{"Kitchenware", "厨房用品"}, {{"Cookware", "锅具"}, {"Food Storage", "保鲜盒"}}},
        {{"Cleaning Supplies", "清洁用品"}, {{"Mops", "拖把"}, {"Sponges", "海绵"}}}}},
      {{"Sports & Outdoor", "运动与户外"},
       {{{"Fitness", "健身"}, {{"Yoga Mats", "瑜伽垫"}, {"Resistance Bands", "弹力带"}}},
        {{"Camping", "露营"}, {{"Tents", "帐篷"}, {"Camping Lights", "露营灯"}}}}},
      {{"Food & Beverages", "食品饮料"},
       {{{"Snacks", "零食"}, {{"Chips", "薯片"}, {"Candy", "糖果"}}},
        {{"Drinks", "饮品"}, {{"Coffee", "咖啡"}, {"Tea", "茶"}}}}},
      {{"Pet Supplies", "宠物用品"},
       {{{"Dog Supplies", "狗狗用品"}, {{"Dog Food", "狗粮"}, {"Dog Toys", "狗玩具"}}},
        {{"Cat Supplies", "猫咪用品"}, {{"Cat Litter", "猫砂"}, {"Cat Trees", "猫爬架"}}}}},
      {{"Toys & Hobbies", "玩具与爱好"},
       {{{"Building Blocks", "积木"}, {{"Brick Sets", "拼砌套装"}, {"Model Kits", "模型套件"}}},
        {{"Dolls & Plush", "娃娃与毛绒"}, {{"Fashion Dolls", "时尚娃娃"}, {"Plush Toys", "毛绒玩具"}}}}},
  };
  std::vector<Category> out;
  int i = 0;
  for (const auto& top : tree) {
    ++i;
    // Ids use one decimal place per level: hundreds for the top, tens for the mid, units for the
    // leaf. Foundation is 600000 + 100 + 10 + 2 = 600112. A tenth child under one parent would run
    // into the next parent's ids, so nine is the limit.
    const int l1 = 600000 + 100 * i;
    const int topIndex = static_cast<int>(out.size());
    out.push_back({std::to_string(l1), top.name.en, top.name.zh, 1, -1});
    int j = 0;
    for (const auto& mid : top.mids) {
      ++j;
      const int l2 = l1 + 10 * j;
      const int midIndex = static_cast<int>(out.size());
      out.push_back({std::to_string(l2), mid.name.en, mid.name.zh, 2, topIndex});
      int k = 0;
      for (const auto& leaf : mid.leaves) out.push_back({std::to_string(l2 + ++k), leaf.en, leaf.zh, 3, midIndex});
    }
  }
  return out;
}

}  // namespace

const std::vector<Category>& Categories() {
  static const std::vector<Category> all = build();
  return all;
}

int FindCategory(std::string_view id) {
  const auto& all = Categories();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i].id == id) return static_cast<int>(i);
  return -1;
}

std::vector<int> Chain(int index) {
  std::vector<int> out;
  // The walk goes upwards, so each ancestor is put in at the front: Lipstick at 2 gives {0, 1, 2}.
  // A negative index gives an empty chain.
  for (int i = index; i >= 0; i = Categories()[i].parent) out.insert(out.begin(), i);
  return out;
}

std::vector<int> LeavesUnder(int index) {
  std::vector<int> out;
  const auto& all = Categories();
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].level != 3) continue;
    if (index < 0) {
      out.push_back(static_cast<int>(i));
      continue;
    }
    // A node occurs once in a chain, so a leaf is added at most once, in catalog order: index 0
    // gives 2, 3, 4, 6, 7, 8.
    for (int a : Chain(static_cast<int>(i)))
      if (a == index) out.push_back(static_cast<int>(i));
  }
  return out;
}

}  // namespace vidrune::sandbox
