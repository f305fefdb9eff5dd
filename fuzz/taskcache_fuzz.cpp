// libFuzzer harness: file bytes -> the task-cache reader (tasks.json). Every input ends in
// records or "damaged"; records that were read write out in a form that reads back to the same
// records and writes out the same bytes again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "taskstore/task_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vidrune::taskstore;
  auto tasks = decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!tasks) return 0;
  const std::string written = encode(*tasks);
  auto again = decode(written);
  if (!again || again->size() != tasks->size()) __builtin_trap();
  if (encode(*again) != written) __builtin_trap();
  return 0;
}
