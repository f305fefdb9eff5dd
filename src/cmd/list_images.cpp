/*
 * Fetches one page of image generation tasks from the service and prints it as a table. The
 * command's flags fill an options record, the run sends them as query parameters, and the reply
 * goes to the output layer together with the renderer. The renderer first decodes the payload into
 * a typed page, and draws nothing from a payload it can't decode in full. State lives in the
 * options and in the page being drawn, so nothing is cached between runs.
 */
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "cmd/commands.hpp"
#include "cmd/renderers.hpp"
#include "cmd/reply_fields.hpp"
#include "output/output.hpp"

namespace vidrune::cmd {

namespace {

struct ImageTask {
  int64_t id = 0;
  std::string status, prompt, aspectRatio, createdAt;
  int64_t costCredits = 0;
  // Empty when the reply gives no duration, which the table shows as "-"; a real 0 shows as
  // "0.0s".
  std::optional<int64_t> durationMs;
};

struct ImagePage {
  std::vector<ImageTask> images;
  int64_t page = 0, limit = 0, total = 0;
};

bool readTask(const reply::Json& v, ImageTask& t) {
  if (v.is_null()) return true;  // a null element reads as an empty task
  if (!v.is_object()) return false;
  // Takes the image URL and error message, which the table does not show; they are read so that a
  // failed read of either still rejects the task.
  std::string ignored;
  int64_t duration = 0;
  const bool ok = reply::readInt(v, "id", t.id) && reply::readString(v, "status", t.status) &&
                  reply::readString(v, "prompt", t.prompt) && reply::readString(v, "aspectRatio", t.aspectRatio) &&
                  reply::readString(v, "imageUrl", ignored) && reply::readString(v, "errorMessage", ignored) &&
                  reply::readInt(v, "costCredits", t.costCredits) && reply::readInt(v, "durationMs", duration) &&
                  reply::readString(v, "createdAt", t.createdAt);
  if (!ok) return false;
  // The integer alone can't tell a missing duration from 0, so presence is tested separately.
  if (reply::member(v, "durationMs")) t.durationMs = duration;
  return true;
}

// All or nothing: one unreadable task or pagination number gives nullopt. Without a pagination
// member the three numbers stay 0.
std::optional<ImagePage> decodePage(std::string_view payload) {
  auto obj = reply::object(payload);
  if (!obj) return std::nullopt;
  ImagePage p;
  if (!reply::readList(*obj, "images", p.images, readTask)) return std::nullopt;
  if (const reply::Json* pg = reply::member(*obj, "pagination")) {
    if (!pg->is_object()) return std::nullopt;
    if (!reply::readInt(*pg, "page", p.page) || !reply::readInt(*pg, "limit", p.limit) ||
        !reply::readInt(*pg, "total", p.total))
      return std::nullopt;
  }
  return p;
}

// Cuts count bytes, as the service's own listings do; a cut may split a character.
std::string cutBytes(const std::string& s, size_t n) { return s.size() <= n ? s : s.substr(0, n); }

// With total 41 and limit 20, 41 / 20 gives 2 and the remainder 1 makes it 3. An empty total or a
// limit below 1 gives 1, which also keeps the division from a zero divisor.
int64_t pageCount(int64_t total, int64_t limit) {
  if (limit < 1) return 1;
  int64_t pages = total / limit;
  if (total % limit > 0) ++pages;  // round up; truncation already rounds negatives up
  return pages < 1 ? 1 : pages;
}

}  // namespace

void renderImages(output::Output& out, std::string_view payload) {
  auto page = decodePage(payload);
  if (!page) {
    out.Line(payload);
    return;
  }
  if (page->images.empty()) {
    out.Line("No image tasks found.");
    return;
  }
  output::Table t({"ID", "Status", "Ratio", "Credits", "Duration", "Created", "Prompt"});
  for (const auto& img : page->images) {
    const std::string duration =
        img.durationMs ? fmt::format("{:.1f}s", static_cast<double>(*img.durationMs) / 1000) : "-";
    // The dots come on top of the 40 bytes, so a 41-byte prompt becomes a 43-byte cell.
    const std::string prompt = img.prompt.size() <= 40 ? img.prompt : img.prompt.substr(0, 40) + "...";
    t.AddRow({std::to_string(img.id), img.status, img.aspectRatio, std::to_string(img.costCredits), duration,
              cutBytes(img.createdAt, 10), prompt});
  }
  t.Print(out);
  out.Line(fmt::format("Page {}/{}  (total {})", page->page, pageCount(page->total, page->limit), page->total));
}

void listImagesRun(const ListImagesOptions& o, Deps& d) {
  // Limit and page stay text from the flag to the query; no number is parsed or range-checked
  // here.
  const client::APIResponse resp =
      d.client().Get("/api/quarvine/image", {{"status", o.status}, {"limit", o.limit}, {"page", o.page}});
  d.out.PrintData(resp.Data, renderImages);
}

void registerListImages(cli::Command& root, Deps& d) {
  cli::Command& self =
      root.AddLazyCommand("list_images", "List image generation tasks from server", [&d](cli::Command& cmd) {
        // The flags write through raw pointers into this record, so the run closure shares
        // ownership to keep it alive after the builder returns.
        auto opts = std::make_shared<ListImagesOptions>();
        cmd.longHelp =
            "List image generation tasks from the Vidrune server.\n"
            "\n"
            "Examples:\n"
            "  vidrune list_images\n"
            "  vidrune list_images --status completed --limit 20";
        cmd.Flags()
            .String("status", &opts->status, "", "Filter by status: init | processing | completed | failed")
            .Suggests({"init", "processing", "completed", "failed"});
        cmd.Flags().String("limit", &opts->limit, "20", "Page size (max 100)");
        cmd.Flags().String("page", &opts->page, "1", "Page number");
        cmd.run = [opts, &d](cli::Command&, const std::vector<std::string>&) { listImagesRun(*opts, d); };
      });
  self.tool = {.toolset = "tasks", .order = 3};
}

}  // namespace vidrune::cmd
