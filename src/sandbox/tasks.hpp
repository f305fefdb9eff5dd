#pragma once
// Asynchronous tasks over simulated time: a task's status is a pure function of how long it has
// existed, scaled by the speed factor, so the unit tests move a fake clock instead of sleeping.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vidrune::sandbox {

using TimePoint = std::chrono::system_clock::time_point;
using Clock = std::function<TimePoint()>;

// How long each phase lasts, in simulated seconds.
struct Phases {
  double pending = 0;     // status "pending" ("init" for images)
  double processing = 0;  // then "processing"
  double enhancing = 0;   // then "enhancing" (video tasks with an enhance tier only)
};
Phases PhasesOf(const std::string& type, bool enhance);

struct Task {
  int64_t id = 0;
  std::string type;  // replicate | product | image | breakdown | download
  TimePoint created;
  bool failOnPurpose = false;                      // "sandbox-fail" in the prompt or link
  bool enhanceFailOnPurpose = false;               // "sandbox-enhance-fail": the upscale fails, the original stays
  std::string enhance;                             // tier, empty when none
  int64_t chargedCredits = 0;                      // taken at submission
  int64_t enhanceCredits = 0;                      // part of chargedCredits that is refunded if the upscale fails
  nlohmann::json info = nlohmann::json::object();  // what the request asked for, shown in views

  // Settled outcome, applied once by TaskBook::Advance.
  std::string status;
  bool settled = false;
};

class TaskBook {
 public:
  // `refund` is called (under the caller's lock) with the credits a failing task gives back.
  TaskBook(Clock clock, double speed, std::function<void(int64_t)> refund);

  Task& Add(Task t);  // fills id, created and the first status
  void Advance();     // moves every task to its current status, refunding failures
  Task* Find(int64_t id);
  std::vector<const Task*> Newest(const std::string& type) const;  // newest first

  // Seconds of simulated time since the task was created.
  double Elapsed(const Task& t) const;
  // The reply shape of a task for the task endpoint (media links under `baseURL`).
  nlohmann::json View(const Task& t, const std::string& baseURL) const;

  TimePoint Now() const { return clock_(); }

 private:
  std::string statusAt(const Task& t, double elapsed) const;
  Clock clock_;
  double speed_;
  std::function<void(int64_t)> refund_;
  std::vector<Task> tasks_;
  int64_t nextId_ = 880001;
};

// "2026-12-15T09:20:00Z"
std::string ISOTime(TimePoint t);

}  // namespace vidrune::sandbox
