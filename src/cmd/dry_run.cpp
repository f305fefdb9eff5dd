/*
 * Previews a submission without sending it. print checks the files, gathers endpoint, fields,
 * files, quote and a ready command line into one JSON document, and has Refusal judge the quote
 * against the user's ceiling. The verdict is written into the document, the document is printed,
 * and only then is a refusal thrown, so the user gets the full preview and the command still
 * fails. renderPretty reads that same document, so the two must agree on its members.
 */
#include "cmd/dry_run.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "client/client.hpp"
#include "cmd/error_report.hpp"
#include "cmd/reply_fields.hpp"
#include "output/output.hpp"
#include "platform/error.hpp"
#include "platform/localfile.hpp"
#include "platform/text.hpp"

namespace vidrune::cmd::dryrun {

// An empty value adds nothing, which keeps unused flags out of the command line. Name and value
// stay separate words, so that each can be quoted on its own.
void addFlag(std::vector<std::string>& line, const std::string& name, const std::string& value) {
  if (value.empty()) return;
  line.push_back("--" + name);
  line.push_back(value);
}

std::string shellWord(const std::string& word) {
  // Words made only of these characters can stay bare as shell arguments. An empty word must be
  // quoted, or it would vanish from the command line.
  if (!word.empty() && word.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                                              "@%+=:,./_-") == std::string::npos) {
    return word;
  }
  std::string out = "'";
  for (char c : word) {
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting opened again: it's becomes 'it'\''s'.
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

namespace {

// Strings lose their JSON quotes at any depth, so ["a", ["b", 2]] shows as [a, [b, 2]]. This is
// for reading, not for parsing back.
std::string fieldText(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_array()) {
    std::vector<std::string> parts;
    for (const auto& item : v) parts.push_back(fieldText(item));
    return "[" + text::Join(parts, ", ") + "]";
  }
  return output::Encode(v);
}

// Reading a const document with [] requires the key to exist, so print must set every member used
// that way here. Only the quote is optional, hence the find.
void renderPretty(output::Output& out, const nlohmann::json& doc) {
  out.Line("Dry run: nothing was sent, uploaded or charged.");
  out.Line(
      fmt::format("Endpoint: POST {} ({})", doc["endpoint"].get<std::string>(), doc["contentType"].get<std::string>()));
  out.Line("Fields:");
  for (const auto& field : doc["fields"].items())
    out.Line(fmt::format("  {}: {}", field.key(), fieldText(field.value())));
  if (!doc["files"].empty()) {
    out.Line("Files:");
    for (const auto& f : doc["files"]) {
      out.Line(fmt::format("  {}: {} ({} bytes, {})", f["field"].get<std::string>(), f["path"].get<std::string>(),
                           output::Encode(f["size"]), f["mediaType"].get<std::string>()));
    }
  }
  if (auto q = doc.find("quote"); q != doc.end()) {
    const nlohmann::json& quote = *q;
    // A quote without a total is shown whole further down instead of being dropped.
    if (quote.is_object() && quote.contains("totalCredits")) {
      std::string line = "Quote: " + output::Encode(quote["totalCredits"]) + " credits";
      if (quote.contains("remainingCredits")) {
        line += fmt::format(" (balance {}{})", output::Encode(quote["remainingCredits"]),
                            quote.value("sufficient", true) ? "" : ", INSUFFICIENT");
      }
      out.Line(line);
    } else {
      out.Line("Quote: " + output::Encode(quote));
    }
  }
  out.Line("Submit with:");
  out.Line("  " + doc["command"].get<std::string>());
}

// The quote's members the verdict reads; -1 for an amount the quote does not give.
struct QuoteFacts {
  std::string model;
  std::string enhanceTarget;
  int64_t total = -1;
  int64_t balance = -1;
  int64_t surcharge = 0;
  // The starting values refuse nothing: sufficient is true and both blocks are false, so a refusal
  // has to come from something read out of the quote.
  bool sufficient = true;
  bool premiumBlocked = false;
  bool enhanceBlocked = false;
};

// All or nothing: one member its reader rejects gives nullopt, and Refusal then returns no refusal
// instead of judging half-read facts.
std::optional<QuoteFacts> readQuote(const nlohmann::json& quote) {
  if (!quote.is_object()) return std::nullopt;
  QuoteFacts q;
  if (!reply::readString(quote, "model", q.model) || !reply::readString(quote, "enhanceTarget", q.enhanceTarget) ||
      !reply::readInt(quote, "totalCredits", q.total) || !reply::readInt(quote, "remainingCredits", q.balance) ||
      !reply::readInt(quote, "socialDownloadSurcharge", q.surcharge) ||
      !reply::readBool(quote, "sufficient", q.sufficient) ||
      !reply::readBool(quote, "premiumBlocked", q.premiumBlocked) ||
      !reply::readBool(quote, "enhanceBlocked", q.enhanceBlocked)) {
    return std::nullopt;
  }
  return q;
}

// The models this plan may use, as a refusal of a paid-only model lists them (data.available).
nlohmann::json openModels(Deps& d) {
  // A model that does not state premium counts as premium and is left out. If an entry throws
  // midway, those already collected are still returned.
  nlohmann::json list = nlohmann::json::array();
  try {
    const nlohmann::json reply = output::DecodePayload(d.client().Get("/api/quarvine/models").Data);
    for (const auto& m : reply.at("models")) {
      if (m.value("premium", true) == false)
        list.push_back({{"value", m.at("value")}, {"label", m.value("label", "")}});
    }
  } catch (const std::exception&) {
    // The list is a courtesy: the refusal stands without it.
  }
  return list;
}

// What the service would answer the submission, judged from its quote in the order the service
// checks: the plan, the ceiling, the balance. nullopt: nothing in the quote refuses it.
std::optional<Error> refusal(const QuoteFacts& q, std::optional<int64_t> ceiling, Deps& d) {
  // The text is for people, the data for programs. The members reason, available, expected and
  // actual are also the names checks.cpp reads from a service refusal, so keep the spellings in
  // step.
  auto refused = [](const std::string& text, ErrorKind kind, const nlohmann::json& data) {
    Error e(kind, text);
    e.info.data = output::EncodeCompact(data);
    return e;
  };
  if (q.premiumBlocked) {
    // Only a program reads data.available (JSON errors): a person is not kept waiting for it.
    const nlohmann::json available = d.ctx.JSONErrors() ? openModels(d) : nlohmann::json::array();
    return refused(fmt::format("model {} requires a paid plan that this account does not have", q.model),
                   ErrorKind::ModelUnavailable, {{"reason", "premium_required"}, {"available", available}});
  }
  if (q.enhanceBlocked) {
    return refused(fmt::format("super-resolution (--enhance {}) requires a paid plan that this account does not "
                               "have; submit without --enhance",
                               q.enhanceTarget),
                   ErrorKind::Usage, {{"reason", "enhance_requires_paid_plan"}});
  }
  // Without a total neither the ceiling nor the balance can be judged; the plan checks above need
  // no amount and have already run.
  if (q.total < 0) return std::nullopt;
  // An equal cost passes: a ceiling of 40 accepts a quote of 40.
  if (ceiling && q.total > *ceiling) {
    // With a total of 50, a surcharge of 10 and a ceiling of 40, the user approved exactly the
    // price without the surcharge, so the message explains the gap. With a ceiling of 45 the gap
    // does not match and the explanation is left out.
    const bool surcharge = q.surcharge > 0 && *ceiling == q.total - q.surcharge;
    Error e = refused(
        fmt::format("the quoted cost is {} credits, above the approved --expected-credits {}{}; re-confirm {} credits "
                    "with the user, then submit with --expected-credits {}",
                    q.total, *ceiling,
                    surcharge
                        ? fmt::format(" (the difference is the TikTok/Douyin download surcharge, +{})", q.surcharge)
                        : "",
                    q.total, q.total),
        ErrorKind::CreditsMismatch, {{"reason", "credits_mismatch"}, {"expected", *ceiling}, {"actual", q.total}});
    if (surcharge) e.info.hint = SurchargeHint(q.surcharge);
    return e;
  }
  // Either sign is enough: the quote says so itself, or a known balance is below the total. A
  // balance of -1 means unknown and does not refuse by itself.
  if (!q.sufficient || (q.balance >= 0 && q.balance < q.total)) {
    return refused(fmt::format("insufficient credits: this generation costs {} credits and the balance is {}", q.total,
                               q.balance),
                   ErrorKind::InsufficientCredits,
                   {{"reason", "insufficient_credits"}, {"required", q.total}, {"remainingCredits", q.balance}});
  }
  return std::nullopt;
}

}  // namespace

std::optional<Error> Refusal(const nlohmann::json& quote, std::optional<int64_t> ceiling, Deps& d) {
  const std::optional<QuoteFacts> facts = readQuote(quote);
  return facts ? refusal(*facts, ceiling, d) : std::nullopt;
}

void print(const Preview& p, Deps& d) {
  nlohmann::json files = nlohmann::json::array();
  for (const auto& [field, path] : p.files) {
    // The checks of the real upload, so a preview never passes what the submission refuses.
    std::string error;
    const int fd = localfile::OpenToSend(path, localfile::MaxSendBytes(d.ctx), error);
    // Files are checked before anything is printed, so a file that cannot be opened gives an error
    // and no preview.
    if (fd < 0) throw LocalError(fmt::format("open file {}: {}", output::Quote(path), error));
    struct stat st {};
    // The outcome is kept in a variable so that the descriptor is closed before the throw below.
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!ok) throw LocalError(fmt::format("copy file {}: read {}: {}", output::Quote(path), path, ErrnoText(EISDIR)));
    files.push_back({{"field", field},
                     {"path", path},
                     {"size", static_cast<int64_t>(st.st_size)},
                     {"mediaType", client::FileMediaType(path)}});
  }
  std::vector<std::string> words;
  // Quoting each word before the join keeps a prompt with spaces a single argument when the line
  // is pasted into a shell.
  for (const auto& w : p.command) words.push_back(shellWord(w));
  nlohmann::json doc = {{"dryRun", true},
                        {"method", "POST"},
                        {"endpoint", p.endpoint},
                        {"contentType", p.multipart ? "multipart/form-data" : "application/json"},
                        {"fields", p.fields},
                        {"files", files}};
  std::optional<Error> refused;
  if (p.quote) {
    nlohmann::json quote = output::DecodePayload(*p.quote);
    doc["quote"] = quote;
    // This placeholder stays in the command when the quote has no whole-number total and the user
    // gave no ceiling.
    std::string credits = "<totalCredits>";
    if (quote.is_object()) {
      if (auto it = quote.find("totalCredits"); it != quote.end() && it->is_number_integer()) {
        credits = output::Encode(*it);
      }
    }
    // The user's ceiling is theirs to change: the ready command never raises it.
    if (p.ceiling) credits = std::to_string(*p.ceiling);
    // A quote of 50 with a ceiling of 40 leaves 40 here, and Refusal reports the mismatch; without
    // a ceiling the quoted 50 is used.
    words.push_back("--expected-credits");
    words.push_back(credits);
    refused = Refusal(quote, p.ceiling, d);
  }
  doc["command"] = text::Join(words, " ");
  doc["wouldSubmit"] = !refused;
  // renderPretty does not show this member; in pretty mode the reason reaches the user through the
  // error thrown at the end.
  if (refused) doc["refusal"] = {{"kind", ReportOf(refused->Kind()).name}, {"message", refused->Text()}};
  // The renderer works from doc and ignores the encoded bytes it is handed, so nothing is parsed
  // twice.
  d.out.PrintData(output::Encode(doc), [&doc](output::Output& out, std::string_view) { renderPretty(out, doc); });
  if (refused) throw *refused;
}

}  // namespace vidrune::cmd::dryrun
