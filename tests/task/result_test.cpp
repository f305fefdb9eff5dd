#include "task/result.hpp"

#include <sstream>

#include <gtest/gtest.h>

namespace vidrune::task {
namespace {

// What a task delivered, by its type's Result; the view decides each video's line (here its
// position and the element as JSON, or nothing for a number).
TEST(PrintDelivered, ByTheTypesResult) {
  struct Case {
    const char* type;
    const char* answer;
    const char* want;
  } cases[] = {
      {"image", R"({"imageUrl":"https://i/1.png","errorMessage":"x"})", "Image URL: https://i/1.png\n"},
      {"download", R"({"download":"","errorMessage":"gone"})", "Error: gone\n"},
      {"download", R"({"download":7,"errorMessage":""})", ""},
      {"breakdown", R"({"result":null})", ""},
      {"breakdown", R"({"result":[1]})", "Result:\n  [\n    1\n  ]\n"},
      {"product", R"({"projectUrl":"","videos":[{"a":1},5,"v"]})",
       "Project URL: \nVideos:\n  0 {\"a\":1}\n  2 \"v\"\n"},
      {"replicate", R"({"projectUrl":3,"videos":[]})", ""},
      {"replicate", R"([{"projectUrl":"p"}])", ""},
  };
  const VideoLine line = [](std::size_t i, const nlohmann::json& v) -> std::optional<std::string> {
    if (v.is_number()) return std::nullopt;
    return "  " + std::to_string(i) + " " + v.dump();
  };
  std::ostringstream out, err;
  output::Output o(&out, &err);
  o.SetMode("pretty");
  for (const auto& c : cases) {
    out.str("");
    PrintDelivered(o, nlohmann::json::parse(c.answer), *Find(c.type), line);
    EXPECT_EQ(out.str(), c.want) << c.type << " " << c.answer;
  }
}

}  // namespace
}  // namespace vidrune::task
