#pragma once
// A person at a terminal approves what a paid submission spends before it is sent: what it costs
// (a video's quote) and what it buys, then a yes typed on standard input. Programs drive vidrune
// off a terminal and are never asked; --yes and VIDRUNE_ASSUME_YES=1 say the answer in advance.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "cmd/deps.hpp"

namespace vidrune::cmd::confirm {

// Whether a submission is put to the person: standard input and standard error are terminals,
// standard error is not read by a program (VIDRUNE_ERROR_FORMAT=json), no ceiling was given, and
// neither --yes nor VIDRUNE_ASSUME_YES=1 answers in advance.
bool Asks(const Context& ctx, bool ceilingGiven, bool yes);

// "y" or "yes" in any case, white space around it ignored.
bool IsYes(std::string_view answer);

// What the person asked for, shown where the quote does not say it.
struct Asked {
  std::string model, duration, resolution, enhance;
};

struct VideoQuestion {
  int64_t cost = 0;  // the quote's totalCredits: the ceiling once approved
  std::string text;  // "This will spend N credits of your B: MODEL, D s, RES. Submit? [y/N] "
};
// The question for a video from its quote (model, duration and resolution from the quote, else
// from `asked`; what neither has, and a balance the quote lacks, is left out); nullopt when the
// quote gives no cost.
std::optional<VideoQuestion> ForVideo(const nlohmann::json& quote, const Asked& asked);

// An image has no quote: the service charges for each image it makes.
inline constexpr std::string_view kImageQuestion =
    "This will submit an image generation (the service charges for each image). Submit? [y/N] ";

// Puts the question on standard error (after the progress line and any notice due before it)
// and reads one line of standard input. Anything but a yes, the end of input too, throws
// LocalError("not submitted").
void Ask(Deps& d, std::string_view question);

}  // namespace vidrune::cmd::confirm
