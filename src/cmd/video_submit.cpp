#include "cmd/video_submit.hpp"

#include <exception>
#include <optional>

#include <fmt/format.h>

#include "client/client.hpp"
#include "cmd/bodies.hpp"
#include "cmd/confirm.hpp"
#include "cmd/dry_run.hpp"
#include "cmd/error_report.hpp"
#include "cmd/helpers.hpp"
#include "cmd/reply_fields.hpp"
#include "output/output.hpp"
#include "poll/poll.hpp"
#include "task/types.hpp"

namespace vidrune::cmd::video {
namespace {

struct ModelRow {
  const char* model;
  const char* duration;
  const char* resolution;
  const char* notes;
};

// The first row is the heading and is printed by the same loop as the others. The table is help
// text only: no check here reads it, so changing a row changes what users are told and not what is
// accepted.
constexpr ModelRow kModels[] = {
    {"Model", "Duration", "Resolution", "Notes"},
    {"veo3.1fast", "8s, 16s, 24s", "720p, 1080p", "trial channel, per-clip pricing"},
    {"veo3.1pro", "8s, 16s, 24s", "720p, 1080p", "trial channel, per-clip pricing"},
    {"omini_flash", "10s", "720p, 1080p", "trial channel, per-clip pricing (Gemini Omni Flash)"},
    {"seedance2", "4-15s (any integer)", "480p, 720p, 1080p", "per-second pricing, top quality"},
    {"seedance2_fast", "4-15s (any integer)", "480p, 720p, 1080p", "per-second pricing, fast variant"},
    {"happyhorse10", "3-15s (any integer)", "720p, 1080p", "per-second pricing (Alibaba HappyHorse 1.0)"},
    {"grok_imagine", "10s, 15s, 20s, 30s", "720p (9:16 only)", "trial channel, per-clip pricing"},
    {"sora2_official_exp", "4s, 8s, 12s", "720p (9:16, 16:9)", "paid only, per-clip pricing"},
};

// A worked case of the cost rule: 16 seconds enhanced to 1080p is ceil(16/10) = 2 blocks at 20
// credits, so 40 credits on top of the base video.
constexpr const char* kEnhanceSection =
    "Enhance (optional super-resolution, --enhance 720p|1080p|2k):\n"
    "  Upscales the finished video. The target must be STRICTLY higher than the\n"
    "  generated resolution (480p→720p/1080p/2k, 720p→1080p/2k, 1080p→2k, 2k none);\n"
    "  paid plans only (FREE users are rejected on submit). Cost = ceil(duration_sec\n"
    "  /10) × tier rate (720p=10, 1080p=20, 2k=30 credits per 10s) and is charged\n"
    "  only AFTER the base video succeeds (deferred); if enhance fails the fee is\n"
    "  refunded and the original video is still delivered. The task reaches its final\n"
    "  completed state only once enhance finishes (a standard 1-min video takes\n"
    "  ~6-10 min extra); before that the original video appears with\n"
    "  status=enhancing and its videoUrl is already usable.\n";

// The submission result; other members of the reply are only printed (JSON mode).
struct Submitted {
  int64_t taskId = 0;
  std::string status;
  // Empty when no enhancement was ordered; submit then leaves out the line about the deferred
  // credits.
  std::string enhanceTarget;
  int64_t enhanceCredits = 0;
  int64_t totalCredits = 0;
};

// All or nothing: a payload that is not an object, or one field that can't be read, gives nullopt.
// The caller then prints the reply as it came instead of working with a half-filled result.
std::optional<Submitted> decodeSubmitted(std::string_view payload) {
  std::optional<reply::Json> obj = reply::object(payload);
  if (!obj) return std::nullopt;
  Submitted s;
  if (!reply::readInt(*obj, "taskId", s.taskId) || !reply::readString(*obj, "status", s.status) ||
      !reply::readString(*obj, "enhanceTarget", s.enhanceTarget) ||
      !reply::readInt(*obj, "enhanceCredits", s.enhanceCredits) ||
      !reply::readInt(*obj, "totalCredits", s.totalCredits)) {
    return std::nullopt;
  }
  return s;
}

void printRaw(output::Output& out, std::string_view payload) { out.Line(payload); }

// The plain fields of a paid video request, in the order of their flags: the flag, the field it
// is sent as, the quote's parameter when the price depends on it, its default and help. The flags,
// both bodies, the quote of a dry run and its ready command are all made from this one list, so a
// new option is one row here. A value left empty is not sent.
struct Field {
  const char* flag;
  const char* wire;
  const char* quote;  // nullptr: the price does not depend on it
  const char* def;    // nullptr: the command's own (FlagHelp::defaultPrompt), left out of the ready command
  const char* usage;  // nullptr: the command's own (FlagHelp::duration)
  std::vector<std::string> choices;
  bool numberText = false;  // the text is a number (cli::Flag::numberText)
};

const std::vector<Field>& fields() {
  static const std::vector<Field> kFields = {
      {"prompt", "prompt", nullptr, nullptr, "Generation instructions", {}},
      {"model",
       "model",
       "model",
       "grok_imagine",
       "Model: veo3.1fast | veo3.1pro | omini_flash | seedance2 | seedance2_fast | happyhorse10 | grok_imagine | "
       "sora2_official_exp",
       {}},
      {"duration", "duration", "duration", "", nullptr, {}, true},
      {"size",
       "size",
       nullptr,
       "9:16",
       "Aspect ratio: 9:16 | 16:9 (grok_imagine only supports 9:16)",
       {"9:16", "16:9"}},
      {"lang", "lang", nullptr, "en", "Video language: en zh fr de ms vi th ja ko id fil es", {}},
      // No fixed list of values: which resolutions there are depends on the model (see the models table).
      {"resolution", "resolution", "resolution", "", "Resolution: 720p | 4K", {}},
      {"enhance",
       "enhance_target",
       "enhance_target",
       "",
       "Optional super-resolution upscale after generation: 720p | 1080p | 2k. Must be strictly higher than the "
       "generated resolution; paid plans only. Deferred credits (ceil(sec/10) × 720p=10/1080p=20/2k=30) are charged "
       "after the base video succeeds and refunded on enhance failure (original still delivered). Quote with "
       "--enhance and submit the returned totalCredits via --expected-credits.",
       {}},
      {"character-id",
       "character_id",
       nullptr,
       "",
       "Character ID or image URL (also accepts a vidrune://<key> placeholder copied verbatim from an earlier "
       "assistant turn)",
       {}},
  };
  return kFields;
}

// What one submission sends: a multipart form when there are local images, a JSON body
// otherwise. Built once, so --dry-run shows exactly what a real run would send.
struct Request {
  // Decides which members count: fields and multi when true, body when false. The others stay
  // empty.
  bool multipart = false;
  client::Fields fields;
  client::MultiFields multi;
  nlohmann::json body;
};

Request buildRequest(const VideoOptions& o, const Job& job) {
  Request r;
  r.multipart = !o.images.empty();
  r.body = nlohmann::json::object();
  if (!job.linkField.empty()) r.fields[job.linkField] = job.link;
  for (const Field& f : fields()) r.fields[f.wire] = o.Text(f.flag);
  std::erase_if(r.fields, [](const auto& kv) { return kv.second.empty(); });
  if (r.multipart) {
    if (o.expectedCreditsGiven) r.fields["expected_credits"] = std::to_string(o.expectedCredits);
    if (!o.imageURLs.empty()) r.multi["item_image"] = o.imageURLs;
    return r;
  }
  for (const auto& [key, value] : r.fields) r.body[key] = value;
  r.fields.clear();
  r.body["item_image"] = o.imageURLs;
  if (o.expectedCreditsGiven) r.body["expected_credits"] = o.expectedCredits;
  return r;
}

client::APIResponse send(const VideoOptions& o, const Job& job, const client::Client& client) {
  const Request r = buildRequest(o, job);
  if (r.multipart) return client.PostMultipartMulti(job.path, r.fields, r.multi, {{"item_image", o.images}});
  std::string bytes;
  try {
    bytes = bodies::WebSafe(r.body);
  } catch (const std::exception& e) {
    throw LocalError("failed to encode request", e.what());
  }
  return client.PostJSON(job.path, bytes);
}

// A ceiling refused for a TikTok/Douyin replicate: when the download surcharge is the whole
// difference, the hint of a JSON error says so (the quote was most likely made without --url).
// Only a program reads that hint, so only then is the surcharge asked for.
void nameSurcharge(Error& e, Deps& d) {
  if (!d.ctx.JSONErrors()) return;
  // Everything in here is optional extra detail. A failed request, a missing member or a wrong
  // type leaves the error unchanged, and the caller still rethrows the refusal itself.
  try {
    const nlohmann::json refusal = output::DecodePayload(e.info.data);
    const nlohmann::json models = output::DecodePayload(d.client().Get("/api/quarvine/models").Data);
    const int64_t surcharge = models.at("socialDownloadSurcharge").get<int64_t>();
    // The hint is given only on an exact match. With a surcharge of 30, expected 120 and actual
    // 150 differ by 30 and get it; an actual of 160 means something else changed too, so the hint
    // would mislead.
    if (surcharge > 0 && refusal.at("actual").get<double>() - refusal.at("expected").get<double>() == surcharge) {
      e.info.hint = SurchargeHint(surcharge);
    }
  } catch (const std::exception&) {
    // Without the surcharge the kind's own hint stands.
  }
}

// The quote of exactly these parameters: what a dry run shows and what a person approves.
std::string quoteOf(const VideoOptions& o, const Job& job, Deps& d) {
  client::Params params;
  for (const Field& f : fields()) {
    if (f.quote) params[f.quote] = o.Text(f.flag);
  }
  if (job.linkField == "tiktok_douyin_url") params["social"] = "true";
  try {
    return d.client().Get("/api/quarvine/quote", params).Data;
  } catch (...) {
    enrichModelError(std::current_exception());
  }
}

// At a terminal without a ceiling: the person sees what the quote says this submission costs and
// buys, and a yes sends it with that cost as its ceiling. What the service would refuse is
// refused before anyone is asked.
VideoOptions approved(const VideoOptions& o, const Job& job, Deps& d) {
  const nlohmann::json quote = output::DecodePayload(quoteOf(o, job, d));
  if (std::optional<Error> refused = dryrun::Refusal(quote, std::nullopt, d)) throw *refused;
  const std::optional<confirm::VideoQuestion> question =
      confirm::ForVideo(quote, {o.Text("model"), o.Text("duration"), o.Text("resolution"), o.Text("enhance")});
  if (!question) throw LocalError("not submitted: the quote gave no cost");
  confirm::Ask(d, question->text);
  VideoOptions withCeiling = o;
  withCeiling.expectedCredits = question->cost;
  withCeiling.expectedCreditsGiven = true;
  return withCeiling;
}

// --dry-run: the quote of exactly these parameters and the request, nothing paid or uploaded.
void preview(const VideoOptions& o, const Job& job, Deps& d) {
  const Request r = buildRequest(o, job);
  dryrun::Preview p;
  p.endpoint = job.path;
  p.multipart = r.multipart;
  if (r.multipart) {
    p.fields = nlohmann::json::object();
    for (const auto& [key, value] : r.fields) p.fields[key] = value;
    for (const auto& [key, values] : r.multi) p.fields[key] = values;
    for (const auto& path : o.images) p.files.emplace_back("item_image", path);
  } else {
    p.fields = r.body;
  }

  p.quote = quoteOf(o, job, d);
  if (o.expectedCreditsGiven) p.ceiling = o.expectedCredits;
  p.command = {"vidrune", job.command};
  dryrun::addFlag(p.command, "url", job.link);
  for (const auto& path : o.images) dryrun::addFlag(p.command, "image", path);
  for (const auto& link : o.imageURLs) dryrun::addFlag(p.command, "image-url", link);
  for (const Field& f : fields()) {
    const std::string value = o.Text(f.flag);
    if (!f.def && value == job.defaultPrompt) continue;  // the command's own long default goes without saying
    dryrun::addFlag(p.command, f.flag, value);
  }
  dryrun::print(p, d);
}

}  // namespace

void addCommonFlags(cli::Command& cmd, VideoOptions& o, const FlagHelp& help) {
  auto& f = cmd.Flags();
  // Needed unless an image link stands in for it: checked in its turn, after --url.
  f.StringArray("image", &o.images,
                "Product image file path (repeatable; at least one of --image/--image-url required)")
      .LocalPath()
      .Required("--image or --image-url is required (at least one product image)")
      .When([&o] { return o.imageURLs.empty(); });
  f.StringArray("image-url", &o.imageURLs,
                "Product image URL (repeatable; server will reupload to R2). Accepts an https:// URL or a "
                "vidrune://<key> placeholder copied verbatim from an earlier assistant turn — both resolve to a "
                "presigned URL server-side; never prepend https:// to a vidrune:// reference");
  for (const Field& field : fields()) {
    cli::Flag& flag = f.String(field.flag, &o.text[field.flag], field.def ? field.def : help.defaultPrompt,
                               field.usage ? field.usage : help.duration);
    if (!field.choices.empty()) flag.Choices(field.choices);
    if (field.numberText) flag.NumberText();
  }
  // 64 bits, so any ceiling the service could quote, or any time budget, is accepted as typed.
  // Over MCP the ceiling is never optional: it is how the user's approval travels.
  f.Int64("expected-credits", &o.expectedCredits, 0, help.expectedCredits)
      .Given(&o.expectedCreditsGiven)
      .RequiredAsTool();
  f.Int64("poll", &o.poll, 0, help.poll);
  f.MarkHidden("poll");
  f.Bool("dry-run", &o.dryRun, false,
         "Show the request and its quote without sending anything paid or uploading; prints the ready command");
  f.MarkAssistant("dry-run");
  f.Bool("yes", &o.yes, false, "At a terminal, submit without asking to approve the quoted cost");
  f.MarkHidden("yes");
}

std::string enhanceModelsAndExamples(const std::vector<std::string>& examples) {
  std::string out = kEnhanceSection;
  out += "\nAvailable models:\n";
  for (const ModelRow& r : kModels) {
    // Left-aligned columns of 21, 24 and 24 characters. Longer text is not cut but pushes the rest
    // of its row to the right, so widen these if a longer model name is added.
    out += fmt::format("  {:<21}{:<24}{:<24}{}\n", r.model, r.duration, r.resolution, r.notes);
  }
  out += "\nExamples:";
  for (const std::string& line : examples) {
    // The newline goes before each line, so the text ends without one. Blank entries get no
    // indent, which avoids trailing spaces.
    out += "\n";
    if (!line.empty()) out += "  " + line;
  }
  return out;
}

void submit(const VideoOptions& given, const Job& job, Deps& d) {
  if (given.dryRun) {
    preview(given, job, d);
    return;
  }
  const VideoOptions o = confirm::Asks(d.ctx, given.expectedCreditsGiven, given.yes) ? approved(given, job, d) : given;
  if (!o.expectedCreditsGiven && d.settings->RequireCeiling()) {
    throw UsageError(
        "--expected-credits is required: a credit ceiling is required for paid submissions "
        "(VIDRUNE_REQUIRE_CEILING or require_ceiling in config.toml). Run the same command with --dry-run "
        "to get the quote, confirm it, then submit with --expected-credits <totalCredits>");
  }
  const int64_t pollSeconds = o.poll;
  const client::Client& client = d.client();

  client::APIResponse resp;
  try {
    resp = send(o, job, client);
  } catch (...) {
    try {
      enrichVideoSubmitError(std::current_exception());
    } catch (Error& e) {
      if (e.info.kind == ErrorKind::CreditsMismatch && job.linkField == "tiktok_douyin_url") nameSurcharge(e, d);
      throw;
    }
  }

  std::optional<Submitted> result = decodeSubmitted(resp.Data);
  if (!result) {
    keepUnknownReply(d, resp.Data, *task::Find(job.taskType), job.args);  // the commands set a type of the table
    return;
  }

  recordTask(d, result->taskId, job.taskType, job.command, result->status, job.args);

  if (d.out.IsJSON() && pollSeconds <= 0) {
    printAccepted(d, resp.Data, printRaw, result->taskId);
    return;
  }
  d.out.Line(fmt::format("Task submitted: id={} status={}", result->taskId, result->status));
  if (!result->enhanceTarget.empty()) {
    d.out.Line(
        fmt::format("Enhance: {}  +{} credits charged after the base video (deferred), total {}; refunded if enhance "
                    "fails and the original is delivered.",
                    result->enhanceTarget, result->enhanceCredits, result->totalCredits));
  }
  if (pollSeconds > 0) {
    poll::Poll(d.ctx, d.out, client, result->taskId, job.taskType, poll::kDefaultIntervalSeconds, pollSeconds);
    return;
  }
  d.out.Line("Resume: " + task::ResumeCommand(result->taskId, job.taskType));
}

}  // namespace vidrune::cmd::video
