/*
 * Takes a multipart/form-data body apart so that tests can compare its parts. The request overload
 * gets the boundary from the Content-Type header and passes it on with the body. The string
 * overload checks both ends of the body, then moves one position through it: header lines up to an
 * empty one, then content up to the next delimiter. Broken framing is recorded as a failure of the
 * running test, not thrown, and an early return hands back the parts finished so far.
 */
#include "support/multipart.hpp"

#include <gtest/gtest.h>

namespace vidrune::testing {
namespace {

// A quoted parameter of the Content-Disposition line (name="x").
std::string dispositionParam(const std::string& line, const std::string& key) {
  // The leading "; " keeps a search for name from matching the end of filename.
  const std::string marker = "; " + key + "=\"";
  const auto at = line.find(marker);
  if (at == std::string::npos) return "";
  const auto start = at + marker.size();
  // Without a closing quote the count becomes huge and substr takes the rest of the line.
  return line.substr(start, line.find('"', start) - start);
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const Part& p) {
  return os << "{" << p.name << ", " << p.filename << ", " << p.type << ", " << p.content << "}";
}

std::vector<Part> ParseMultipart(const std::string& body, const std::string& boundary) {
  std::vector<Part> parts;
  const std::string first = "--" + boundary + "\r\n";
  // Has no line end of its own, so it matches the delimiter between parts and the closing one
  // alike.
  const std::string next = "\r\n--" + boundary;
  EXPECT_EQ(body.substr(0, first.size()), first);
  const std::string closing = next + "--\r\n";
  EXPECT_GE(body.size(), closing.size());
  // EXPECT_GE does not stop the function, and the subtraction below would wrap around for a
  // shorter body.
  if (body.size() < closing.size()) return parts;
  EXPECT_EQ(body.substr(body.size() - closing.size()), closing);
  size_t pos = first.size();
  while (pos < body.size()) {
    Part p;
    for (;;) {
      size_t eol = body.find("\r\n", pos);
      if (eol == std::string::npos) {
        ADD_FAILURE() << "unterminated part headers";
        return parts;
      }
      std::string line = body.substr(pos, eol - pos);
      pos = eol + 2;
      // pos is already past the empty line, so the content starts there.
      if (line.empty()) break;
      if (line.rfind("Content-Disposition: ", 0) == 0) {
        p.name = dispositionParam(line, "name");
        p.filename = dispositionParam(line, "filename");
      } else if (line.rfind("Content-Type: ", 0) == 0) {
        p.type = line.substr(14);
      }
      p.headers.push_back(std::move(line));
    }
    size_t end = body.find(next, pos);
    if (end == std::string::npos) {
      ADD_FAILURE() << "part without a closing delimiter";
      return parts;
    }
    p.content = body.substr(pos, end - pos);
    parts.push_back(std::move(p));
    pos = end + next.size();
    if (body.compare(pos, 4, "--\r\n") == 0) break;
    EXPECT_EQ(body.compare(pos, 2, "\r\n"), 0);
    pos += 2;
  }
  return parts;
}

std::vector<Part> ParseMultipart(const Recorded& req) {
  const std::string ct = req.Header("content-type");
  const std::string prefix = "multipart/form-data; boundary=";
  EXPECT_EQ(ct.rfind(prefix, 0), 0u) << ct;
  if (ct.rfind(prefix, 0) != 0) return {};
  return ParseMultipart(req.body, ct.substr(prefix.size()));
}

}  // namespace vidrune::testing
