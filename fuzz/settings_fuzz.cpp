// libFuzzer harness: file bytes -> the settings reader (~/.vidrune/config.toml of a scratch
// HOME). Every input ends in settings or a vidrune::Error; settings that were read save and
// read back to the same values.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/config.hpp"
#include "platform/context.hpp"
#include "platform/error.hpp"

namespace {

const vidrune::Context& scratch() {
  static const vidrune::Context ctx = [] {
    char tmpl[] = "/tmp/vidrune-settings-fuzz-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) std::abort();
    vidrune::Context c;
    c.env["HOME"] = made;
    if (::mkdir((std::string(made) + "/.vidrune").c_str(), 0700) != 0) std::abort();
    return c;
  }();
  return ctx;
}

void writeWhole(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::abort();
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n <= 0) std::abort();
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vidrune;
  const Context& ctx = scratch();
  const std::string path = config::configPath(ctx);
  writeWhole(path, std::string_view(reinterpret_cast<const char*>(data), size));
  config::Config first;
  try {
    first = config::Load(ctx);
  } catch (const Error&) {
    return 0;
  }
  writeWhole(path, config::Encode(first));
  config::Config again;
  try {
    again = config::Load(ctx);
  } catch (const Error&) {
    __builtin_trap();  // what we write must always read back
  }
  if (config::Encode(again) != config::Encode(first)) __builtin_trap();
  return 0;
}
