/*
 * Submits a job that remakes a referenced video with the user's product images. The run handler
 * completes the link, checks the enhance tier and then chooses between two endpoints by the kind
 * of link, since a TikTok/Douyin link has to be downloaded first at extra cost. All of this is
 * written into a video::Job, which video::submit takes from there together with the parsed
 * options. Registration binds the flags to one shared VideoOptions object, the same one the
 * handler reads later.
 */
#include "client/client.hpp"
#include "cmd/commands.hpp"
#include "cmd/helpers.hpp"
#include "cmd/video_submit.hpp"
#include "output/output.hpp"

namespace vidrune::cmd {
namespace {

// Used twice, in the texts given to addCommonFlags and as the job's default prompt. Keeping it as
// one constant makes both change together.
constexpr const char* kDefaultPrompt =
    "Fully replicate the original video script and visuals, only replacing the product in the original video "
    "with my product. If there is voiceover content, adjust it to match my product (omit voiceover if there "
    "was none). No subtitles shall appear in the video. The duration of the replicated new script must be "
    "kept within the specified time range.";

// The examples build on two shared beginnings, `r` for the submission and `q` for the matching
// quote, so both name the same link. The sample costs are fixed text: 338 without super-resolution
// and 358 with it, a difference of 20 for the enhance fee. Changing the model, resolution or
// duration in one line means changing its partner too.
std::string longHelp() {
  constexpr const char* tiktok = "\"https://www.tiktok.com/@shop/video/7312345678901234567\"";
  constexpr const char* direct = "\"https://cdn.example.com/reference.mp4\"";
  const std::string r = std::string("vidrune replicate --url ") + tiktok + " --image product.jpg";
  const std::string q = std::string("vidrune quote --model seedance2 --resolution 720p --duration 8 --url ") + tiktok;
  return std::string(
             "Replicate a viral video using your product images.\n"
             "\n"
             "⚠️  IMPORTANT: This command consumes credits. Confirm before executing:\n"
             "  1. Run 'vidrune quote' with the same params to get the exact totalCredits\n"
             "     (for a TikTok/Douyin URL pass --url, which auto-adds the download\n"
             "     surcharge; add --enhance if you want super-resolution — the quote's\n"
             "     totalCredits already includes the enhance fee). Use 'vidrune models' to\n"
             "     browse models if none is chosen yet.\n"
             "  2. Show the user the model, duration, resolution and that exact cost, and\n"
             "     get explicit approval.\n"
             "  3. Submit with --expected-credits <that cost>. The server rejects the\n"
             "     request only if the real cost is higher than that, so you never charge\n"
             "     more than the user approved.\n"
             "Do NOT call this command until the user has approved the parameters and cost.\n"
             "\n"
             "Auto-detects URL type:\n"
             "  - TikTok/Douyin link  → /replicate_from_social  (costs 10 extra credits for download)\n"
             "  - Direct video URL    → /replicate\n"
             "\n") +
         video::enhanceModelsAndExamples({
             "# Submit and get task ID",
             r,
             std::string("vidrune replicate --url ") + direct +
                 " --image product.jpg --model veo3.1fast --duration 16 --size 9:16 --lang en --resolution 720p",
             r + " --model grok_imagine --duration 15 --size 9:16",
             r + " --model sora2_official_exp --duration 8 --size 9:16",
             "",
             "# Recommended flow: quote → confirm with the user → submit the confirmed cost",
             q,
             r + " --model seedance2 --duration 8 --resolution 720p --size 9:16 --expected-credits 338",
             "",
             "# With super-resolution (quote --enhance for the total, then pass it)",
             q + " --enhance 1080p",
             r + " --model seedance2 --duration 8 --resolution 720p --size 9:16 --enhance 1080p --expected-credits 358",
             "",
             "# Resume after submission (replicate typically takes 10+ min;",
             "# re-run query_task across turns until status=completed or failed)",
             "vidrune query_task --task-id <taskId> --type replicate",
         });
}

}  // namespace

// Fills in everything that depends on the link before the shared submission starts. `path` and
// `linkField` belong together, because each endpoint expects the link under its own field name.
void replicateRun(const VideoOptions& o, Deps& d) {
  std::string link = o.url;
  // Must come before the link is used: IsSocialURL, the job's `link` and the `url` argument all
  // get the completed form, so they cannot disagree.
  if (!link.starts_with("http://") && !link.starts_with("https://")) link = "https://" + link;
  // Placed ahead of the detection message, so a refused tier ends the command before anything is
  // printed or submitted.
  validateEnhanceTarget(o.Text("enhance"));

  video::Job job;
  job.link = link;
  job.taskType = "replicate";
  job.command = "replicate";
  job.args = {{"url", link}, {"model", o.Text("model")}};
  job.defaultPrompt = kDefaultPrompt;
  // Decides both the endpoint and the surcharge. Any link that is not recognised as social is sent
  // as a direct video URL.
  if (client::IsSocialURL(link)) {
    job.path = "/api/quarvine/replicate_from_social";
    job.linkField = "tiktok_douyin_url";
    // The 10 credits are fixed text here, while `quote` and `models` show the surcharge that the
    // service reports. If the service's figure changes, this line and the long help need editing
    // by hand.
    d.out.Line("Detected TikTok/Douyin URL → using replicate_from_social (+10 credits for download)");
  } else {
    job.path = "/api/quarvine/replicate";
    job.linkField = "video_url";
  }
  video::submit(o, job, d);
}

// Setup creates the options, binds the flags and stores the handler. The handler keeps the options
// alive through its shared_ptr but holds `d` by reference, so Deps must live as long as the
// command.
void registerReplicate(cli::Command& root, Deps& d) {
  cli::Command& self =
      root.AddLazyCommand("replicate", "Replicate a viral video with your product", [&d](cli::Command& cmd) {
        auto opts = std::make_shared<VideoOptions>();
        cmd.longHelp = longHelp();
        // Registered here and not among the common flags because `product_video` takes no
        // reference video. It writes to the same options object as the flags that follow.
        cmd.Flags().String("url", &opts->url, "", "TikTok/Douyin link or direct video URL (required)").Required();
        // The texts go by position: default prompt, duration, expected credits, poll.
        video::addCommonFlags(
            cmd, *opts,
            {kDefaultPrompt, "Duration in seconds (must match model's supported values)",
             "Credit cost quoted via 'vidrune quote' and confirmed with the user; the server rejects the request "
             "if the real cost is higher. For a TikTok/Douyin URL, quote with --url so the download surcharge is "
             "included.",
             "Poll for result (seconds timeout, 0=no polling). Saves task locally for later resume."});
        cmd.run = [opts, &d](cli::Command&, const std::vector<std::string>&) { replicateRun(*opts, d); };
      });
  // The note asks for the quote to be made with the url, since without it or `--social` the quoted
  // total lacks the download surcharge and a social submission could be refused as too expensive.
  self.tool = {.toolset = "video",
               .spends = true,
               .note =
                   "Paid, asynchronous: quote first (with url), have the user approve the total, pass it as "
                   "expected_credits (a higher cost is refused). Then query_task (type replicate) with wait.",
               .order = 3,
               .asTask = true};
}

}  // namespace vidrune::cmd
