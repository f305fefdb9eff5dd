#pragma once
// --dry-run of the paid commands: what the submission would send, shown instead of sent.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cmd/deps.hpp"

namespace vidrune::cmd::dryrun {

struct Preview {
  std::string endpoint;                                    // request path
  bool multipart = false;                                  // multipart/form-data (local files) or a JSON body
  nlohmann::json fields;                                   // form fields (text or lists of text) or the JSON body
  std::vector<std::pair<std::string, std::string>> files;  // form field, local path
  std::optional<std::string> quote;                        // the quote's data (video commands)
  std::optional<int64_t> ceiling;                          // --expected-credits as the user gave it
  std::vector<std::string> command;                        // the command line that submits it (without --dry-run)
};

// Adds "--name value" to a command line when the value is not empty.
void addFlag(std::vector<std::string>& line, const std::string& name, const std::string& value);

// Prints the preview (JSON, or lines in pretty mode). The files are looked at, not read: a
// missing one fails as the upload would. With a quote, the ready command carries
// --expected-credits: the user's ceiling, else the quote's totalCredits. The preview says
// whether the service would take the submission (wouldSubmit); when the quote shows it would
// refuse it (a paid-only model or enhance on the free plan, a ceiling below the cost, a
// balance below it), the refusal is in the preview and then thrown as that failure.
void print(const Preview& p, Deps& d);

// How the service would answer a submission that this quote prices, with the ceiling given:
// the refusal the quote shows (a paid-only model or enhance on the free plan, a ceiling below
// the cost, a balance below it), or nullopt when nothing in it refuses the submission.
std::optional<Error> Refusal(const nlohmann::json& quote, std::optional<int64_t> ceiling, Deps& d);

// A word for a POSIX shell: as it is when it is safe, else in single quotes.
std::string shellWord(const std::string& word);

}  // namespace vidrune::cmd::dryrun
