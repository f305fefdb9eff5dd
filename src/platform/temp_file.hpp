#pragma once
#include <string>

namespace vidrune::platform {

// A private temporary file with an unpredictable name in `dir` ("" for /tmp), removed when the
// object goes, whatever the outcome. "*" in the pattern becomes the random part. Creating it
// throws Error("failed to create temp file: open <dir>/<pattern>: <reason>"); Write and Close
// throw Error("write|close <path>: <reason>").
class TempFile {
 public:
  TempFile(std::string dir, const std::string& pattern);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  void Write(const std::string& bytes);
  void Close();

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace vidrune::platform
