#pragma once
// The sandbox's whole state and the service's rules over it, free of HTTP: the server turns a
// request into Fields, calls one operation and writes the Outcome as an envelope. Every
// operation takes the one lock, so concurrent clients see a consistent balance and task list.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sandbox/pricing.hpp"
#include "sandbox/tasks.hpp"

namespace vidrune::sandbox {

// A request's values, whatever carried them (query, JSON object, multipart text fields).
struct Fields {
  std::multimap<std::string, std::string> values;
  int files = 0;                                    // uploaded file parts (counted, then discarded)
  std::map<std::string, int> fileParts;             // per field name
  std::string First(const std::string& key) const;  // "" when absent
  std::vector<std::string> All(const std::string& key) const;
  bool Has(const std::string& key) const { return values.count(key) > 0; }
};

struct Outcome {
  bool ok = true;
  nlohmann::json data;
  Refusal refusal;
  static Outcome Data(nlohmann::json d) { return Outcome{true, std::move(d), {}}; }
  static Outcome Refuse(std::string message, nlohmann::json data = nullptr, int httpStatus = 400) {
    return Outcome{false, nullptr, Refusal{httpStatus, httpStatus, std::move(message), std::move(data)}};
  }
  static Outcome From(Refusal r) { return Outcome{false, nullptr, std::move(r)}; }
};

struct Settings {
  int64_t credits = 1000;
  bool paidTier = true;
  double speed = 1;
  uint64_t seed = 1;
};

class Sandbox {
 public:
  Sandbox(Settings settings, Clock clock);
  void SetBaseURL(std::string url);  // where media links point (known once the port is bound)

  Outcome Models();
  Outcome Quote(const Fields& q);
  // endpoint: "replicate", "replicate_from_social" or "product_video"
  Outcome SubmitVideo(const std::string& endpoint, const Fields& f);
  Outcome SubmitImage(const Fields& f);
  Outcome Images(const Fields& q);  // one task (id) or the list
  Outcome Breakdown(const Fields& f);
  Outcome Download(const Fields& f);
  Outcome TaskState(const Fields& q);
  Outcome ListTasks(const Fields& q);
  // korvane/<entity>/<verb>
  Outcome Data(const std::string& entity, const std::string& verb, const std::string& method, const Fields& f);

  int64_t Balance();

 private:
  std::mutex mu_;
  Settings settings_;
  Clock clock_;
  int64_t balance_;
  std::string baseURL_ = "http://127.0.0.1";
  TaskBook book_;
  std::map<std::string, int64_t> breakdownByLink_;
  std::map<std::string, int64_t> downloadByLink_;
  // Relations shown in a list (a video listed under a creator), so that the detail of the same
  // id tells the same story.
  std::map<int64_t, nlohmann::json> related_;
};

}  // namespace vidrune::sandbox
