// libFuzzer harness: bytes -> a command line (words split at NUL bytes) -> the real command
// tree. Finding the command, parsing its flags, help and the built-in help and completion
// commands run as they do for a user; every other command stops at the root's pre-run step,
// so nothing is sent, written or spawned. Every input ends in a parse, a help text or a
// vidrune::Error; any other exception escapes and is reported.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.hpp"
#include "cmd/deps.hpp"
#include "cmd/root.hpp"
#include "output/output.hpp"
#include "platform/context.hpp"
#include "platform/error.hpp"

namespace {

struct Parsed {};  // thrown by the pre-run step: the line parsed, the command would run now

const std::string& scratchHome() {
  static const std::string home = [] {
    char tmpl[] = "/tmp/vidrune-args-fuzz-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) std::abort();
    return std::string(made);
  }();
  return home;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vidrune;
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      if (args.size() == 64) break;
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  if (size == 0) args.clear();

  std::ostringstream out, err;
  Context ctx;
  ctx.out = &out;
  ctx.err = &err;
  // Nothing can reach the network even if a run slipped past the stop: port 9 on loopback.
  ctx.env = {{"HOME", scratchHome()}, {"VIDRUNE_BASE_URL", "http://127.0.0.1:9"}, {"VIDRUNE_NO_UPDATE_CHECK", "1"}};
  ctx.now = [] { return TimePoint{}; };
  ctx.sleep = [](std::chrono::milliseconds) {};
  output::Output o(&out, &err);
  cmd::Deps d{ctx, o};
  d.spawn = [](const platform::SpawnRequest&) { throw LocalError("no programs are started here"); };
  auto root = cmd::NewRootCommand(d);
  root->persistentPreRun = [](cli::Command& c, const std::vector<std::string>&) {
    cli::Command* top = &c;
    while (top->Parent() && top->Parent()->Parent()) top = top->Parent();
    if (top->Parent() && (top->Name() == "help" || top->Name() == "completion")) return;
    throw Parsed{};
  };
  try {
    cli::Execute(*root, args, out, err);
  } catch (const Parsed&) {
  } catch (const Error&) {
  }
  return 0;
}
