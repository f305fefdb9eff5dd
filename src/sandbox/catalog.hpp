#pragma once
// The small category tree behind `category resolve` / `category tree` and the category ids
// carried by generated products, creators and videos.
#include <string>
#include <string_view>
#include <vector>

namespace vidrune::sandbox {

struct Category {
  std::string id;
  std::string en, zh;
  int level = 1;    // 1 top, 2 mid, 3 leaf
  int parent = -1;  // index into Categories(), -1 for a top level
};

const std::vector<Category>& Categories();
int FindCategory(std::string_view id);  // index, or -1
// Indexes of the leaves under `index` (itself when it is a leaf); every leaf when index < 0.
std::vector<int> LeavesUnder(int index);
// The ancestor chain of a node, top level first.
std::vector<int> Chain(int index);

}  // namespace vidrune::sandbox
