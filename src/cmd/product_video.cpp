/*
 * Turns the parsed flags of `product_video` into a video::Job and passes it to video::submit, the
 * same path that `replicate` takes. Registration creates one VideoOptions object, binds the common
 * flags to it and shares it with the run handler, so the handler sees the values that parsing
 * wrote. At run time the enhance tier is checked first, and only then is the job described. This
 * command supplies the endpoint, the task type and its own name; unlike `replicate` it sets no
 * link and no default prompt.
 */
#include "cmd/commands.hpp"
#include "cmd/helpers.hpp"
#include "cmd/video_submit.hpp"

namespace vidrune::cmd {
namespace {

// The first part is fixed text; the examples go through video::enhanceModelsAndExamples as a list
// of lines. In that list an empty string separates two groups and a line starting with "#" heads
// one.
std::string longHelp() {
  constexpr const char* image = "https://cdn.example.com/product.jpg";
  // Shared start of most examples. It ends without a space, so each piece appended to it has to
  // begin with one.
  const std::string p = "vidrune product_video --image product.jpg";
  return std::string(
             "Generate a product video from images without a reference video.\n"
             "\n"
             "⚠️  IMPORTANT: This command consumes credits. Confirm before executing:\n"
             "  1. Run 'vidrune quote' with the same params (add --enhance if you want\n"
             "     super-resolution) to get the exact totalCredits — it already includes the\n"
             "     enhance fee. Use 'vidrune models' to browse models if none is chosen yet.\n"
             "  2. Show the user the model, duration, resolution and that exact cost, and\n"
             "     get explicit approval.\n"
             "  3. Submit with --expected-credits <that cost>. The server rejects the\n"
             "     request only if the real cost is higher than that, so you never charge\n"
             "     more than the user approved.\n"
             "Do NOT call this command until the user has approved the parameters and cost.\n"
             "\n"
             "Images can be provided as local files (--image) or remote URLs (--image-url).\n"
             "Mix-and-match is supported; at least one must be provided.\n"
             "\n") +
         video::enhanceModelsAndExamples({
             "# Submit and get task ID",
             p + " --prompt \"Show product features\"",
             std::string("vidrune product_video --image-url ") + image + " --prompt \"Show features\"",
             std::string("vidrune product_video --image a.jpg --image-url ") + image + " --model veo3.1fast",
             p + " --model veo3.1fast --duration 8",
             p + " --model grok_imagine --duration 15 --size 9:16",
             p + " --model sora2_official_exp --duration 8 --size 9:16",
             "",
             "# Recommended flow: quote → confirm with the user → submit the confirmed cost",
             "vidrune quote --model veo3.1fast --resolution 1080p --duration 16",
             p + " --model veo3.1fast --duration 16 --resolution 1080p --size 9:16 --expected-credits 80",
             "",
             "# With super-resolution (quote --enhance for the total, then pass it)",
             "vidrune quote --model seedance2 --resolution 480p --duration 8 --enhance 1080p",
             p + " --model seedance2 --duration 8 --resolution 480p --size 9:16 --enhance 1080p --expected-credits 340",
             "",
             "# Resume after submission (product_video typically takes 10+ min;",
             "# re-run query_task across turns until status=completed or failed)",
             "vidrune query_task --task-id <taskId> --type product",
         });
}

}  // namespace

void productVideoRun(const VideoOptions& o, Deps& d) {
  // The result is not used, so a refused tier can stop the command only by throwing. Keeping the
  // check first means nothing is submitted in that case.
  validateEnhanceTarget(o.Text("enhance"));
  video::Job job;
  job.path = "/api/quarvine/product_video";
  // The task type and the command name differ here: "product" is what `query_task --type` expects,
  // while "product_video" is what the user types. Swapping them would break the resume command
  // shown in the help.
  job.taskType = "product";
  job.command = "product_video";
  job.args = {{"model", o.Text("model")}};
  video::submit(o, job, d);
}

// The options live in a shared_ptr because the flags are bound to the object inside the setup
// callback, while the handler reads it after that callback has returned. The handler's copy of the
// pointer keeps it alive.
void registerProductVideo(cli::Command& root, Deps& d) {
  const char* shortHelp = "Generate a video from product images (no reference video)";
  cli::Command& self = root.AddLazyCommand("product_video", shortHelp, [&d](cli::Command& cmd) {
    auto opts = std::make_shared<VideoOptions>();
    cmd.longHelp = longHelp();
    // The texts are matched by position: prompt, duration, expected credits, poll. The first is
    // empty because this command has no default prompt, whereas `replicate` passes its own there.
    video::addCommonFlags(cmd, *opts,
                          {"", "Duration in seconds",
                           "Credit cost quoted via 'vidrune quote' and confirmed with the user; the server "
                           "rejects the request if the real cost is higher.",
                           "Poll for result (seconds timeout, 0=no polling)"});
    cmd.run = [opts, &d](cli::Command&, const std::vector<std::string>&) { productVideoRun(*opts, d); };
  });
  // Marked as spending credits and as a task, which `models` and `quote` are not. Designated
  // initializers must keep the order in which the members are declared, so a new one cannot be
  // added just anywhere.
  self.tool = {.toolset = "video",
               .spends = true,
               .note =
                   "Paid, asynchronous: quote first, have the user approve the total, pass it as expected_credits "
                   "(a higher cost is refused). Then query_task (type product) with wait.",
               .order = 4,
               .asTask = true};
}

}  // namespace vidrune::cmd
