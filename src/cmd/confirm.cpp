/*
 * Builds the cost question for a paid submission and reads the answer. Asks decides whether a
 * question is due, ForVideo turns a quote into its text and cost, and Ask prints the question and
 * throws unless IsYes accepts the line. Nothing is submitted here: a normal return from Ask is the
 * approval.
 */
#include "cmd/confirm.hpp"

#include <istream>
#include <vector>

#include <fmt/format.h>

#include "output/output.hpp"
#include "platform/text.hpp"

namespace vidrune::cmd::confirm {
namespace {

// A member of the quote as text (a duration may come as a number), or `otherwise`.
std::string quoted(const nlohmann::json& quote, const char* key, const std::string& otherwise) {
  const auto it = quote.find(key);
  // An absent member, a null, an empty string and a value that is neither text nor number all give
  // way to the fallback.
  if (it == quote.end() || it->is_null()) return otherwise;
  if (it->is_string()) return it->get<std::string>().empty() ? otherwise : it->get<std::string>();
  return it->is_number() ? output::Encode(*it) : otherwise;
}

}  // namespace

bool Asks(const Context& ctx, bool ceilingGiven, bool yes) {
  // The variable must be exactly "1"; "true" or "yes" still leaves the question on.
  return ctx.inTerminal && ctx.stderrTerminal && !ctx.JSONErrors() && !ceilingGiven && !yes &&
         ctx.Env("VIDRUNE_ASSUME_YES") != "1";
}

bool IsYes(std::string_view answer) {
  const std::string word = text::AsciiLower(text::TrimSpace(answer));
  return word == "y" || word == "yes";
}

std::optional<VideoQuestion> ForVideo(const nlohmann::json& quote, const Asked& asked) {
  if (!quote.is_object()) return std::nullopt;
  const auto total = quote.find("totalCredits");
  // The cost serves as a whole-number ceiling, so a total of 12.5 yields no question.
  if (total == quote.end() || !total->is_number_integer()) return std::nullopt;
  VideoQuestion q;
  q.cost = total->get<int64_t>();

  // Empty parts are skipped, so a duration of 8 and a resolution of 720p alone read "8 s, 720p".
  std::vector<std::string> what;
  if (std::string m = quoted(quote, "model", asked.model); !m.empty()) what.push_back(std::move(m));
  if (const std::string s = quoted(quote, "duration", asked.duration); !s.empty()) what.push_back(s + " s");
  if (std::string r = quoted(quote, "resolution", asked.resolution); !r.empty()) what.push_back(std::move(r));
  if (const std::string e = quoted(quote, "enhanceTarget", asked.enhance); !e.empty())
    what.push_back("enhanced to " + e);

  q.text = fmt::format("This will spend {} credits", q.cost);
  if (const auto balance = quote.find("remainingCredits"); balance != quote.end() && balance->is_number())
    q.text += " of your " + output::Encode(*balance);
  if (!what.empty()) q.text += ": " + text::Join(what, ", ");
  q.text += ". Submit? [y/N] ";
  return q;
}

void Ask(Deps& d, std::string_view question) {
  d.out.Prompt(question);
  std::string answer;
  if (!std::getline(*d.ctx.in, answer)) {
    d.out.Prompt("\n");  // the end of input echoes no newline: the error starts a row of its own
    answer.clear();
  }
  if (!IsYes(answer)) throw LocalError("not submitted");
}

}  // namespace vidrune::cmd::confirm
