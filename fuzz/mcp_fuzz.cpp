// libFuzzer harness: lines of input -> the MCP server, with tool calls that report progress and
// do nothing else. Every input ends with every line out being one JSON object, or an array of
// them (a batch's answer); no depth of nesting in the input takes the server down.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "mcp/server.hpp"

namespace {

bool isAnswer(const nlohmann::json& line) {
  if (line.is_object()) return true;
  if (!line.is_array() || line.empty()) return false;
  for (const auto& member : line)
    if (!member.is_object()) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vidrune::mcp;
  static const std::vector<Tool> tools = {{"models", {"models"}, nullptr, {{"name", "models"}}},
                                          {"query_task", {"query_task"}, nullptr, {{"name", "query_task"}}}};
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream out;
  {
    Server server(
        tools,
        [](const Tool&, const nlohmann::json&, const Call& call) {
          call.progress(1, std::nullopt, "checked 1 time");
          return CallResult{false, "{}", "{}", ""};
        },
        out, "0");
    server.Serve(in);
  }
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    const auto answer = nlohmann::json::parse(line, nullptr, false);
    if (answer.is_discarded() || !isAnswer(answer)) __builtin_trap();
  }
  return 0;
}
