#include "cmd/video_submit.hpp"

#include <exception>
#include <optional>

#include <fmt/format.h>

#include "client/client.hpp"
#include "cmd/helpers.hpp"
#include "cmd/reply_fields.hpp"
#include "cmd/root.hpp"
#include "output/output.hpp"
#include "platform/context.hpp"
#include "poll/poll.hpp"

namespace vidrune::cmd::video {
namespace {

struct ModelRow {
  const char* model;
  const char* duration;
  const char* resolution;
  const char* notes;
};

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
  std::string enhanceTarget;
  int64_t enhanceCredits = 0;
  int64_t totalCredits = 0;
};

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

void printRaw(std::string_view payload) { output::Line(payload); }

client::APIResponse send(cli::Command& cmd, const Job& job) {
  const std::vector<std::string> images = cmd.GetStringArray("image");
  const std::vector<std::string> imageURLs = cmd.GetStringArray("image-url");
  const std::string prompt = cmd.GetString("prompt");
  const std::string model = cmd.GetString("model");
  const std::string duration = cmd.GetString("duration");
  const std::string size = cmd.GetString("size");
  const std::string lang = cmd.GetString("lang");
  const std::string resolution = cmd.GetString("resolution");
  const std::string enhance = cmd.GetString("enhance");
  const std::string characterID = cmd.GetString("character-id");
  const bool creditsGiven = cmd.Changed("expected-credits");
  const int64_t credits = cmd.GetInt64("expected-credits");
  const client::Client& client = SharedClient();

  if (!images.empty()) {
    client::Fields fields;
    if (!job.linkField.empty()) fields[job.linkField] = job.link;
    fields["prompt"] = prompt;
    fields["model"] = model;
    fields["duration"] = duration;
    fields["size"] = size;
    fields["lang"] = lang;
    fields["resolution"] = resolution;
    fields["enhance_target"] = enhance;
    fields["character_id"] = characterID;
    if (creditsGiven) fields["expected_credits"] = std::to_string(credits);
    std::erase_if(fields, [](const auto& kv) { return kv.second.empty(); });
    client::MultiFields multi;
    if (!imageURLs.empty()) multi["item_image"] = imageURLs;
    return client.PostMultipartMulti(job.path, fields, multi, {{"item_image", images}});
  }

  nlohmann::json body = nlohmann::json::object();
  if (!job.linkField.empty()) body[job.linkField] = job.link;
  body["item_image"] = imageURLs;
  for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"prompt", &prompt},
                                   {"model", &model},
                                   {"size", &size},
                                   {"lang", &lang},
                                   {"duration", &duration},
                                   {"resolution", &resolution},
                                   {"enhance_target", &enhance},
                                   {"character_id", &characterID}}) {
    if (!value->empty()) body[key] = *value;
  }
  if (creditsGiven) body["expected_credits"] = credits;
  std::string bytes;
  try {
    bytes = encodeBody(body);
  } catch (const std::exception& e) {
    throw Error::Wrap("failed to encode request", e.what());
  }
  return client.PostJSON(job.path, bytes);
}

}  // namespace

void addCommonFlags(cli::Command& cmd, const FlagHelp& help) {
  auto& f = cmd.Flags();
  f.StringArray("image", "Product image file path (repeatable; at least one of --image/--image-url required)");
  f.StringArray("image-url",
                "Product image URL (repeatable; server will reupload to R2). Accepts an https:// URL or a "
                "vidrune://<key> placeholder copied verbatim from an earlier assistant turn — both resolve to a "
                "presigned URL server-side; never prepend https:// to a vidrune:// reference");
  f.String("prompt", help.defaultPrompt, "Generation instructions");
  f.String("model", "grok_imagine",
           "Model: veo3.1fast | veo3.1pro | omini_flash | seedance2 | seedance2_fast | happyhorse10 | "
           "grok_imagine | sora2_official_exp");
  f.String("duration", "", help.duration);
  f.String("size", "9:16", "Aspect ratio: 9:16 | 16:9 (grok_imagine only supports 9:16)");
  f.String("lang", "en", "Video language: en zh fr de ms vi th ja ko id fil es");
  f.String("resolution", "", "Resolution: 720p | 4K");
  f.String("enhance", "",
           "Optional super-resolution upscale after generation: 720p | 1080p | 2k. Must be strictly higher than "
           "the generated resolution; paid plans only. Deferred credits (ceil(sec/10) × 720p=10/1080p=20/2k=30) "
           "are charged after the base video succeeds and refunded on enhance failure (original still "
           "delivered). Quote with --enhance and submit the returned totalCredits via --expected-credits.");
  f.String("character-id", "",
           "Character ID or image URL (also accepts a vidrune://<key> placeholder copied verbatim from an "
           "earlier assistant turn)");
  // 64 bits, so any ceiling the service could quote, or any time budget, is accepted as typed.
  f.Int64("expected-credits", 0, help.expectedCredits);
  f.Int64("poll", 0, help.poll);
  f.MarkHidden("poll");
}

std::string enhanceModelsAndExamples(const std::vector<std::string>& examples) {
  std::string out = kEnhanceSection;
  out += "\nAvailable models:\n";
  for (const ModelRow& r : kModels) {
    out += fmt::format("  {:<21}{:<24}{:<24}{}\n", r.model, r.duration, r.resolution, r.notes);
  }
  out += "\nExamples:";
  for (const std::string& line : examples) {
    out += "\n";
    if (!line.empty()) out += "  " + line;
  }
  return out;
}

void checkImagesAndValues(cli::Command& cmd) {
  if (cmd.GetStringArray("image").empty() && cmd.GetStringArray("image-url").empty()) {
    throw Error("--image or --image-url is required (at least one product image)");
  }
  validateVideoAspectRatio(cmd.GetString("size"));
  validateEnhanceTarget(cmd.GetString("enhance"));
}

std::string encodeBody(const nlohmann::json& body) {
  const std::string compact = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Escaped like the usual web encoders do, so the body is safe wherever it is embedded.
  std::string out;
  out.reserve(compact.size());
  for (size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < compact.size() && compact[i + 1] == '\x80' &&
               (compact[i + 2] == '\xA8' || compact[i + 2] == '\xA9')) {
      out += compact[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

void submit(cli::Command& cmd, const Job& job) {
  const int64_t pollSeconds = cmd.GetInt64("poll");

  client::APIResponse resp;
  try {
    resp = send(cmd, job);
  } catch (...) {
    enrichVideoSubmitError(std::current_exception());
  }

  std::optional<Submitted> result = decodeSubmitted(resp.Data);
  if (!result) {
    output::PrintData(resp.Data, printRaw);
    return;
  }

  try {
    taskstore::Add(result->taskId, job.taskType, job.command, result->status, Ctx().now(), job.args);
  } catch (const std::exception&) {
    // The cache is best effort: the service has the task either way.
  }

  if (output::IsJSON() && pollSeconds <= 0) {
    output::PrintData(resp.Data, printRaw);
    return;
  }
  output::Line(fmt::format("Task submitted: id={} status={}", result->taskId, result->status));
  if (!result->enhanceTarget.empty()) {
    output::Line(fmt::format(
        "Enhance: {}  +{} credits charged after the base video (deferred), total {}; refunded if enhance "
        "fails and the original is delivered.",
        result->enhanceTarget, result->enhanceCredits, result->totalCredits));
  }
  if (pollSeconds > 0) {
    poll::Poll(SharedClient(), result->taskId, job.taskType, poll::kDefaultIntervalSeconds, pollSeconds);
    return;
  }
  output::Line(fmt::format("Resume: vidrune query_task --task-id {} --type {}", result->taskId, job.taskType));
}

}  // namespace vidrune::cmd::video
