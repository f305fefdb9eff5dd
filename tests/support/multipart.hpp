#pragma once
// Reading back the multipart/form-data bodies the program sends.
#include <ostream>
#include <string>
#include <vector>

#include "support/fake_service.hpp"

namespace vidrune::testing {

struct Part {
  std::string name;      // from Content-Disposition
  std::string filename;  // "" for a plain field
  std::string type;      // the part's Content-Type ("" when it has none)
  std::string content;
  std::vector<std::string> headers = {};  // the header lines as sent, in order

  // Parts are equal when their decoded fields are; the raw header lines are for framing tests.
  bool operator==(const Part& o) const {
    return name == o.name && filename == o.filename && type == o.type && content == o.content;
  }
};
std::ostream& operator<<(std::ostream& os, const Part& p);

// Splits a body by its boundary, in order, failing the running test where the framing is
// broken (first delimiter, header end, closing delimiter).
std::vector<Part> ParseMultipart(const std::string& body, const std::string& boundary);
// The same for a recorded request; its Content-Type must be multipart/form-data.
std::vector<Part> ParseMultipart(const Recorded& req);

}  // namespace vidrune::testing
