#pragma once
// The sandbox's command line.
#include <cstdint>
#include <string>
#include <vector>

namespace vidrune::sandbox {

struct Options {
  int port = 8787;  // 0: any free port
  std::string apiKey = "sk_test_sandbox";
  int64_t credits = 1000;
  std::string tier = "paid";  // free | paid
  double speed = 1;           // simulated seconds per real second
  uint64_t seed = 1;
  std::string latestVersion;  // what /cli/version answers; the client's own version by default
  int64_t latencyMs = 0;      // added before every reply
  bool help = false;
};

// Parses the arguments after the program name ("--flag value" or "--flag=value"). Throws
// vidrune::Error with the text to show after "Error: ".
Options ParseOptions(const std::vector<std::string>& args);
std::string HelpText();

}  // namespace vidrune::sandbox
