/*
 * Submits an image generation task and, with --poll, waits for its result. registerImage binds the
 * flags to an ImageOptions, and imageRun checks it and builds one Request, which is either
 * previewed or sent, so both paths start from the same data. After the reply is decoded, the task
 * is recorded locally before anything is printed or polled.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/bodies.hpp"
#include "cmd/commands.hpp"
#include "cmd/confirm.hpp"
#include "cmd/dry_run.hpp"
#include "cmd/helpers.hpp"
#include "cmd/renderers.hpp"
#include "cmd/reply_fields.hpp"
#include "output/output.hpp"
#include "poll/poll.hpp"
#include "task/types.hpp"
#include "taskstore/taskstore.hpp"

namespace vidrune::cmd {

namespace {

constexpr const char* kPath = "/api/quarvine/image";
// The limit covers local files and links together. The number is also written out in the error
// text of imageRun and in the help of --image and --image-url, so change them all together.
constexpr size_t kMaxReferenceImages = 5;

constexpr const char* kLongHelp =
    "Generate an image using AI models. Submits the task asynchronously and\n"
    "returns the task ID immediately; use vidrune query_task to retrieve the result.\n"
    "\n"
    "Size/aspect: keep dimension hints (9:16/16:9/1:1, portrait/landscape/square,\n"
    "竖版/横版/方图, banner, wallpaper …) in --prompt AND mirror to --aspect-ratio.\n"
    "--aspect-ratio alone sets canvas; the prompt hint anchors framing/composition.\n"
    "Default 1:1 if user gave no hint. Don't invent dimensions the user didn't ask for.\n"
    "\n"
    "Examples:\n"
    "  # Submit and get task ID\n"
    "  vidrune image --prompt \"a red apple on a white table\"\n"
    "\n"
    "  # Aspect ratio: 1:1 (default) | 16:9 | 9:16\n"
    "  # User says \"9:16 portrait of a cat\" → keep \"9:16 portrait\" in --prompt too\n"
    "  vidrune image --prompt \"9:16 portrait of a cat\" --aspect-ratio 9:16\n"
    "  vidrune image --prompt \"16:9 landscape wallpaper\" --aspect-ratio 16:9\n"
    "\n"
    "  # Reference images — keep --aspect-ratio before --image-url, and put\n"
    "  # --image-url / --image LAST on the line (URLs are long; appending flags\n"
    "  # after a URL is error-prone)\n"
    "  vidrune image --prompt \"product photo\" --image ./ref1.jpg --image ./ref2.jpg\n"
    "  vidrune image --prompt \"mountain landscape\" --aspect-ratio 1:1 --image-url "
    "https://images.example.com/mountain.jpg\n"
    "\n"
    "  # Resume after submission (image generation typically takes ~3 min;\n"
    "  # re-run query_task across turns until status=completed or failed)\n"
    "  vidrune query_task --task-id <id> --type image";

struct Submission {
  int64_t id = 0;
  std::string status;
  int64_t costCredits = 0;
};

// All three members must read, or the result is nullopt. A reply with an id but no costCredits
// therefore counts as unknown, and imageRun hands it to keepUnknownReply, which looks for the id
// by itself.
std::optional<Submission> decodeSubmission(std::string_view payload) {
  auto obj = reply::object(payload);
  if (!obj) return std::nullopt;
  Submission s;
  if (!reply::readInt(*obj, "id", s.id) || !reply::readString(*obj, "status", s.status) ||
      !reply::readInt(*obj, "costCredits", s.costCredits))
    return std::nullopt;
  return s;
}

// The plain fields of an image request: the flag and the field it is sent as, in the order of the
// ready command. The bodies and the preview are made from this list; a value left empty is not
// sent (the prompt is required, so it never is).
struct Field {
  const char* flag;
  const char* wire;
  // A pointer to member, so buildRequest and preview can loop over the same table and read each
  // option as o.*f.value.
  std::string ImageOptions::*value;
};
// The two names can differ: --aspect-ratio 9:16 is sent as aspect_ratio with the value 9:16. A new
// plain text option needs a row here to reach both the request and the ready command.
constexpr Field kFields[] = {
    {"prompt", "prompt", &ImageOptions::prompt},
    {"aspect-ratio", "aspect_ratio", &ImageOptions::aspectRatio},
    {"size", "size", &ImageOptions::size},
    {"model", "model", &ImageOptions::model},
};

// What one submission sends. Links travel as form fields next to the files, so one request
// carries every reference; without any reference the same fields go as a JSON body.
struct Request {
  bool multipart = false;
  client::Fields fields;
  client::MultiFields multi;
  client::Files files;
};

Request buildRequest(const ImageOptions& o) {
  Request r;
  // One link is enough to choose multipart, even with no local file, because the JSON branch of
  // send passes on only the plain fields.
  r.multipart = !o.images.empty() || !o.imageURLs.empty();
  for (const Field& f : kFields) {
    if (!(o.*f.value).empty()) r.fields[f.wire] = o.*f.value;
  }
  if (!o.imageURLs.empty()) r.multi["image_urls"] = o.imageURLs;
  if (!o.images.empty()) r.files["images"] = o.images;
  return r;
}

// --dry-run: the request as it would be sent, and the ready command.
void preview(const ImageOptions& o, const Request& r, Deps& d) {
  dryrun::Preview p;
  p.endpoint = kPath;
  p.multipart = r.multipart;
  // A default json value is null; starting from an object keeps the preview's fields an object
  // even if no field is set.
  p.fields = nlohmann::json::object();
  for (const auto& [key, value] : r.fields) p.fields[key] = value;
  // Each entry is a list, so image_urls shows as a JSON array even when it holds a single link.
  for (const auto& [key, values] : r.multi) p.fields[key] = values;
  // The form field name here must match the key buildRequest uses in r.files, or the preview would
  // show a different upload from the one sent.
  for (const auto& path : o.images) p.files.emplace_back("images", path);
  p.command = {"vidrune", "image"};
  for (const Field& f : kFields) dryrun::addFlag(p.command, f.flag, o.*f.value);
  for (const auto& path : o.images) dryrun::addFlag(p.command, "image", path);
  // Links go last in the ready command, in line with the advice in the long help.
  for (const auto& link : o.imageURLs) dryrun::addFlag(p.command, "image-url", link);
  dryrun::print(p, d);
}

client::APIResponse send(const Request& r, const client::Client& c) {
  // Only this branch carries r.multi and r.files. Nothing is lost in the JSON branch, since
  // multipart is false only when both reference lists are empty.
  if (r.multipart) return c.PostMultipartMulti(kPath, r.fields, r.multi, r.files);
  nlohmann::json body = nlohmann::json::object();
  for (const auto& [key, value] : r.fields) body[key] = value;
  return c.PostJSON(kPath, bodies::Plain(body));
}

}  // namespace

// Decodes the payload again from its raw text, so it needs nothing from imageRun. A reply it can't
// decode is printed unchanged, and the resume line is left out when polling follows.
void renderImageSubmission(output::Output& out, std::string_view payload, bool polling) {
  const auto sub = decodeSubmission(payload);
  if (!sub) {
    out.Line(payload);
    return;
  }
  out.Line(fmt::format("Task submitted: id={} status={} costCredits={}", sub->id, sub->status, sub->costCredits));
  if (!polling) out.Line("Resume: " + task::ResumeCommand(sub->id, "image"));
}

void imageRun(const ImageOptions& o, Deps& d) {
  const size_t references = o.images.size() + o.imageURLs.size();
  // Three files and three links make 6 and are refused. The check comes before the dry run, so a
  // preview fails on the same input as a real submission.
  if (references > kMaxReferenceImages) {
    throw UsageError(fmt::format("too many reference images: max 5 allowed (got {})", references));
  }
  const Request r = buildRequest(o);
  if (o.dryRun) {
    preview(o, r, d);
    return;
  }
  // Asked after the dry run has returned and before the request is sent, so a preview never
  // prompts and the question precedes the paid call.
  if (confirm::Asks(d.ctx, false, o.yes)) confirm::Ask(d, confirm::kImageQuestion);

  const client::Client& c = d.client();
  const client::APIResponse resp = send(r, c);
  const taskstore::Args args = {{"prompt", o.prompt}};
  const auto sub = decodeSubmission(resp.Data);
  if (!sub) {
    // The service has answered but the shape is unknown, so this path ends without polling. The
    // dereference relies on "image" being a registered task type.
    keepUnknownReply(d, resp.Data, *task::Find("image"), args);
    return;
  }

  // Recorded before printing and polling, so a failure or interruption in either still leaves the
  // task in the local cache. recordTask turns a failed write into a notice, so the run goes on.
  recordTask(d, sub->id, "image", "image", sub->status, args);

  // Zero and negative values of --poll both mean no polling. In JSON mode without polling the
  // service's reply goes out through printAccepted, which also deals with a failing query.
  if (d.out.IsJSON() && o.poll <= 0) {
    printAccepted(d, resp.Data, nullptr, sub->id);
    return;
  }
  renderImageSubmission(d.out, resp.Data, o.poll > 0);
  if (o.poll > 0) poll::Poll(d.ctx, d.out, c, sub->id, "image", o.pollInterval, o.poll);
}

void registerImage(cli::Command& root, Deps& d) {
  cli::Command& self = root.AddLazyCommand("image", "Generate an image from a text prompt", [&d](cli::Command& cmd) {
    // The flags keep pointers into this object and the run callback reads it later, so shared
    // ownership through the captured opts keeps it alive after this builder returns.
    auto opts = std::make_shared<ImageOptions>();
    cmd.longHelp = kLongHelp;
    auto& f = cmd.Flags();
    f.String("prompt", &opts->prompt, "", "Text description of the image to generate (required)").Required();
    f.String("aspect-ratio", &opts->aspectRatio, "", "Aspect ratio: 1:1 | 16:9 | 9:16 (default: 1:1)")
        .Suggests({"1:1", "16:9", "9:16"});
    f.StringArray("image", &opts->images, "Local image file path to use as reference (up to 5, repeatable)")
        .LocalPath();
    f.StringArray("image-url", &opts->imageURLs,
                  "Image URL to use as reference (up to 5, repeatable). PLACE THIS FLAG LAST on the command line. "
                  "Accepts an https:// URL or a vidrune://<key> placeholder copied verbatim from an earlier "
                  "assistant turn — both resolve to a presigned URL server-side; never prepend https:// to a "
                  "vidrune:// reference");
    f.String("size", &opts->size, "", "Image size (default: 1K)");
    f.String("model", &opts->model, "", "Image model: gptimage2 (default) | nanobana2");
    f.Int64("poll", &opts->poll, 0, "Poll for result (seconds timeout, 0=no polling)");
    f.Int64("poll-interval", &opts->pollInterval, 5, "Polling interval in seconds");
    f.Bool("dry-run", &opts->dryRun, false, "Show the request without sending or uploading anything");
    for (const char* name : {"size", "model", "poll", "poll-interval"}) f.MarkHidden(name);
    f.MarkAssistant("dry-run");
    f.Bool("yes", &opts->yes, false, "At a terminal, submit without asking first");
    f.MarkHidden("yes");
    cmd.run = [opts, &d](cli::Command&, const std::vector<std::string>&) { imageRun(*opts, d); };
  });
  // Set on the command itself and not inside the lazy builder, so these values are in place
  // without the builder having run.
  self.tool = {.toolset = "video",
               .spends = true,
               .note = "Paid, asynchronous. Then query_task (type image) with wait.",
               .order = 5,
               .asTask = true};
}

}  // namespace vidrune::cmd
