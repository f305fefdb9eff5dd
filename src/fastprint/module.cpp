// The entry point of the fast printer's module: the one symbol the program looks up.
#include "build_config.hpp"
#include "fastprint/fast_print.hpp"
#include "output/fast_module.hpp"

namespace {

const vidrune::output::FastModuleEntry kEntry{vidrune::build::kVersion, &vidrune::fastprint::WritePayloadFast};

}  // namespace

extern "C" __attribute__((visibility("default"))) const vidrune::output::FastModuleEntry*
vidrune_fast_print_entry_v1() {
  return &kEntry;
}
