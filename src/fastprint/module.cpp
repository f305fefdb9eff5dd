// The entry point of the fast printer's module: the one symbol the program looks up. Nothing
// thrown here may reach the program, which may run on another copy of the C++ runtime.
#include <functional>
#include <new>
#include <string_view>

#include "build_config.hpp"
#include "fastprint/fast_print.hpp"
#include "output/fast_module.hpp"

namespace {

int write(const char* payload, std::size_t size, int compact, std::size_t readableAfter,
          vidrune::output::FastModuleSink sink, void* context) noexcept {
  try {
    const std::function<void(std::string_view)> toSink = [&](std::string_view text) {
      sink(context, text.data(), text.size());
    };
    return vidrune::fastprint::WritePayloadFast(std::string_view(payload, size), compact != 0, toSink, readableAfter)
               ? 1
               : 0;
  } catch (const vidrune::fastprint::StoppedPartWay&) {
    return -2;
  } catch (...) {  // std::bad_alloc: nothing else is thrown on this path
    return -1;
  }
}

const vidrune::output::FastModuleEntry kEntry{vidrune::build::kVersion, &write};

}  // namespace

extern "C" __attribute__((visibility("default"))) const vidrune::output::FastModuleEntry*
vidrune_fast_print_entry_v1() {
  return &kEntry;
}
