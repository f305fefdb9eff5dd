/*
 * Runs simulated jobs whose status follows from their age. Add stamps a task and stores it,
 * Advance moves stored tasks along and hands credits back through the refund callback, and View
 * turns one task into reply JSON. View reads the stored status and not the clock's, so Advance has
 * to run first for a reply to be current. Nothing here locks: callers serialise access.
 */
#include "sandbox/tasks.hpp"

#include <cmath>
#include <ctime>

#include <fmt/format.h>

namespace vidrune::sandbox {

Phases PhasesOf(const std::string& type, bool enhance) {
  // Roughly the service's own pace: videos take ten minutes (plus six for an upscale), images
  // three, an analysis two; a download is ready at once.
  if (type == "replicate" || type == "product") return {10, 600, enhance ? 360.0 : 0.0};
  if (type == "image") return {3, 177, 0};
  if (type == "breakdown") return {5, 115, 0};
  // With no phases every comparison in statusAt is false even at elapsed 0, so such a task settles
  // inside Add.
  return {0, 0, 0};
}

std::string ISOTime(TimePoint t) {
  std::time_t s = std::chrono::system_clock::to_time_t(t);
  // UTC is what makes the trailing Z true; tm counts years from 1900 and months from 0.
  std::tm tm{};
  gmtime_r(&s, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                     tm.tm_min, tm.tm_sec);
}

namespace {

// What an image task shows besides its status: its id, its picture once done, and how long it
// took once settled.
void addImage(nlohmann::json& j, const Task& t, const std::string& media) {
  const std::string& s = t.status;
  j["id"] = t.id;
  j["imageUrl"] = s == "completed" ? media + ".png" : "";
  j["errorMessage"] = "";
  j["durationMs"] = nullptr;
  if (s == "completed" || s == "failed") {
    const Phases p = PhasesOf(t.type, false);
    // Simulated time of the processing phase alone, unaffected by the speed factor: 177 s gives
    // 177000.
    j["durationMs"] = static_cast<int64_t>(std::llround(p.processing * 1000));
  }
}

// The video of a video task being upscaled or done, with the state of its upscale.
nlohmann::json firstVideo(const Task& t, const std::string& media) {
  const std::string& s = t.status;
  nlohmann::json v = {{"videoUrl", media + "-0.mp4"}, {"coverUrl", media + "-0.jpg"}, {"status", s}};
  if (t.enhance.empty()) return v;
  v["enhanceTarget"] = t.enhance;
  if (s == "enhancing") {
    v["enhanceStatus"] = "processing";
  } else if (t.enhanceFailOnPurpose) {
    v["enhanceStatus"] = "failed";
  } else {
    v["enhanceStatus"] = "completed";
    // Keep this before the next line, which overwrites the link being saved.
    v["originalVideoUrl"] = v["videoUrl"];
    v["videoUrl"] = media + "-0-" + t.enhance + ".mp4";
  }
  return v;
}

// What a video task that has not failed shows: its videos, its project once done, its progress.
void addVideos(nlohmann::json& j, const Task& t, const std::string& media, const std::string& baseURL, double elapsed) {
  const std::string& s = t.status;
  nlohmann::json videos = nlohmann::json::array();
  if (s == "enhancing" || s == "completed") videos.push_back(firstVideo(t, media));
  j["videos"] = videos;
  if (s == "completed") j["projectUrl"] = fmt::format("{}/sandbox/projects/{}", baseURL, t.id);
  const Phases p = PhasesOf(t.type, !t.enhance.empty());
  const double total = p.pending + p.processing + p.enhancing;
  // Elapsed is read afresh while the status is stored, so it can pass the total before the next
  // Advance; the cap keeps 100 for completed tasks. With an upscale the total is 970 s, so 485 s
  // shows 50.
  j["progress"] = s == "completed" ? 100 : static_cast<int>(std::min(99.0, elapsed / total * 100));
}

}  // namespace

TaskBook::TaskBook(Clock clock, double speed, std::function<void(int64_t)> refund)
    : clock_(std::move(clock)), speed_(speed > 0 ? speed : 1), refund_(std::move(refund)) {}

double TaskBook::Elapsed(const Task& t) const {
  std::chrono::duration<double> d = clock_() - t.created;
  // A clock set back counts as age zero. At speed 60, ten real seconds make 600 simulated ones.
  return std::max(0.0, d.count()) * speed_;
}

std::string TaskBook::statusAt(const Task& t, double elapsed) const {
  const Phases p = PhasesOf(t.type, !t.enhance.empty());
  if (elapsed < p.pending) return t.type == "image" ? "init" : "pending";
  if (elapsed < p.pending + p.processing) return "processing";
  // Tested before the enhancing phase, so a video meant to fail does so at 610 s and never reaches
  // its upscale.
  if (t.failOnPurpose) return "failed";
  if (elapsed < p.pending + p.processing + p.enhancing) return "enhancing";
  return "completed";
}

// The reference points into the vector and holds only until the next Add, which may reallocate it.
// The refund callback can already run in here.
Task& TaskBook::Add(Task t) {
  t.id = nextId_++;
  t.created = clock_();
  t.status = statusAt(t, 0);
  tasks_.push_back(std::move(t));
  Advance();
  return tasks_.back();
}

void TaskBook::Advance() {
  for (auto& t : tasks_) {
    // Settled tasks are skipped, which keeps a refund from being paid twice however often this
    // runs.
    if (t.settled) continue;
    t.status = statusAt(t, Elapsed(t));
    if (t.status == "failed") {
      t.settled = true;
      if (t.chargedCredits > 0) refund_(t.chargedCredits);
    } else if (t.status == "completed") {
      t.settled = true;
      // Only the upscale's share goes back, as the original video is still delivered.
      if (t.enhanceFailOnPurpose && t.enhanceCredits > 0) refund_(t.enhanceCredits);
    }
  }
}

Task* TaskBook::Find(int64_t id) {
  for (auto& t : tasks_)
    if (t.id == id) return &t;
  return nullptr;
}

std::vector<const Task*> TaskBook::Newest(const std::string& type) const {
  std::vector<const Task*> out;
  // Tasks are appended in order of creation, so walking backwards gives the newest first.
  for (auto it = tasks_.rbegin(); it != tasks_.rend(); ++it)
    if (it->type == type) out.push_back(&*it);
  return out;
}

nlohmann::json TaskBook::View(const Task& t, const std::string& baseURL) const {
  nlohmann::json j = t.info;
  const std::string& s = t.status;
  const double elapsed = Elapsed(t);
  j["status"] = s;
  j["createdAt"] = ISOTime(t.created);
  j["costCredits"] = t.chargedCredits;
  const std::string media = fmt::format("{}/sandbox/media/{}", baseURL, t.id);
  const bool video = t.type == "replicate" || t.type == "product";
  if (t.type == "image") {
    addImage(j, t, media);
  } else {
    j["taskId"] = t.id;
    j["type"] = t.type;
  }
  if (s == "failed") {
    // Must follow addImage, which sets an empty message.
    j["errorMessage"] = "generation failed on purpose (the request contains sandbox-fail); the credits were refunded";
    if (video) j["videos"] = nlohmann::json::array();
    return j;
  }
  if (video) {
    addVideos(j, t, media, baseURL, elapsed);
  } else if (t.type == "breakdown") {
    if (s == "completed") j["result"] = t.info.value("analysis", nlohmann::json());
    // Keeps a breakdown that is still running from showing its prepared result.
    j.erase("analysis");
  }
  return j;
}

}  // namespace vidrune::sandbox
