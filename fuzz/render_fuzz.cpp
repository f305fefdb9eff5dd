// libFuzzer harness: reply bytes -> every pretty renderer. The first byte picks the renderer
// (low four bits) and the task type where one is needed (high four bits); the rest is the
// payload. Rendering never fails on any payload, and nothing it prints can drive the terminal:
// no C0 control but tab and newline, no DEL, no C1 control and no bidi control reaches either
// stream unescaped.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>

#include "client/client.hpp"
#include "cmd/renderers.hpp"
#include "output/output.hpp"
#include "platform/error.hpp"
#include "poll/poll.hpp"
#include "task/types.hpp"

namespace {

bool drivesTerminal(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) return true;
    const auto next = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
    if (c == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) return true;  // C1
    if (c == 0xD8 && next(1) == 0x9C) return true;                     // U+061C
    if (c == 0xE2 && next(1) == 0x80 &&
        (next(2) == 0x8E || next(2) == 0x8F || (next(2) >= 0xAA && next(2) <= 0xAE)))
      return true;  // U+200E, U+200F, U+202A..U+202E
    if (c == 0xE2 && next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9) return true;  // U+2066..U+2069
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vidrune;
  if (size == 0) return 0;
  const unsigned pick = data[0] & 0x0F;
  constexpr size_t kTypeCount = std::size(task::kTypes);
  const std::string type(task::kTypes[(data[0] >> 4) % kTypeCount].name);
  const std::string_view payload(reinterpret_cast<const char*>(data + 1), size - 1);

  std::ostringstream out, err;
  output::Output o(&out, &err);
  o.SetMode("pretty");
  switch (pick) {
    case 0: cmd::renderModels(o, payload); break;
    case 1: cmd::renderQuote(o, payload); break;
    case 2: cmd::renderProjects(o, payload); break;
    case 3: cmd::renderSourceTasks(o, payload); break;
    case 4: cmd::renderImages(o, payload); break;
    case 5: cmd::renderQuery(o, payload, 1234567890123, type); break;
    case 6: cmd::renderImageSubmission(o, payload, (data[0] & 0x10) != 0); break;
    case 7: {  // one polling round: the progress line, then the result once the task is over
      std::string why;
      auto answer = output::DecodeObject(payload, &why);
      if (!answer) {
        o.Line("Parse error: " + why);
        break;
      }
      const auto status = answer->find("status");
      poll::printProgress(o, TimePoint{}, 42,
                          status != answer->end() && status->is_string() ? status->get<std::string>() : "");
      poll::printTaskResult(o, *answer, type);
      break;
    }
    default:  // a whole reply as the error line of a failed request shows it
      try {
        (void)client::DecodeEnvelope(pick == 8 ? 200 : 502, std::string(payload));
      } catch (const Error& e) {
        o.Error(e.Text());
      }
      break;
  }
  if (drivesTerminal(out.str()) || drivesTerminal(err.str())) __builtin_trap();
  return 0;
}
