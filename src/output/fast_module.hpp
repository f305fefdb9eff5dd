#pragma once
// Large payloads print through a module of their own (src/fastprint), loaded the first time a
// payload needs it: its parser is a shared library that every other run would load for nothing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vidrune::output {

// What the module hands over: the version of the build it belongs to (a module of another
// build is not used) and its printer, fastprint::WritePayloadFast. Only C types cross: the
// module may run on another copy of the C++ runtime than the program (which carries its own),
// so no C++ object or exception passes between them.
extern "C" {
using FastModuleSink = void (*)(void* context, const char* text, std::size_t size);
struct FastModuleEntry {
  const char* version;
  // 1: printed through `sink`; 0: declined, nothing printed; -1: ran out of memory; -2: stopped
  // after printing part of it.
  int (*write)(const char* payload, std::size_t size, int compact, std::size_t readableAfter, FastModuleSink sink,
               void* context);
};
}
// The module's file and the function it exports, returning its entry.
inline constexpr const char* kFastModuleFile = "vidrune-fastprint.so";
inline constexpr const char* kFastModuleSymbol = "vidrune_fast_print_entry_v1";
// Smaller payloads print through the decoder: loading the module costs more than it saves.
inline constexpr std::size_t kFastModuleMinBytes = 256 << 10;

// The module as the build made it: its size and SHA-256 (lower-case hex), recorded after it was
// linked. The loader maps a module as it stands, and a page past the end of a file cut short
// faults the program when first touched, so only the file recorded is loaded.
struct FastModuleRecord {
  std::uint64_t size = 0;
  std::string_view sha256;
};

class FastModule {
 public:
  // Loads nothing: every payload prints through the decoder.
  FastModule() : paths_(std::vector<std::string>{}) {}
  // Looks for the recorded module beside the running program (DefaultPaths), when first needed.
  explicit FastModule(FastModuleRecord record) : record_(record) {}
  // Looks for it at these paths, in order; it is trusted as far as the program at `program` is.
  FastModule(std::vector<std::string> paths, FastModuleRecord record, std::string program = "/proc/self/exe")
      : record_(record), paths_(std::move(paths)), program_(std::move(program)) {}

  // A module that cannot be loaded is an error instead of a slower printing of the same bytes
  // (VIDRUNE_REQUIRE_FAST_PRINT=1, for checks of an installed tree).
  void Require(bool required) { required_ = required; }

  // Where the program's module is: under the library folder as installed, then beside the
  // program as built.
  static std::vector<std::string> DefaultPaths();

  // The payload printed by the module (see fastprint::WritePayloadFast). False, having printed
  // nothing, when the module is missing, not to be trusted, not the file recorded, or declines it.
  bool Write(std::string_view payload, bool compact, const std::function<void(std::string_view)>& sink,
             std::size_t readableAfter);

 private:
  const FastModuleEntry* load();

  FastModuleRecord record_;
  std::optional<std::vector<std::string>> paths_;
  std::string program_ = "/proc/self/exe";
  bool required_ = false;
  bool tried_ = false;
  const FastModuleEntry* entry_ = nullptr;
};

}  // namespace vidrune::output
