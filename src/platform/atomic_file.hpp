#pragma once
// Replacing a small file in ~/.vidrune/ so that no reader and no crash ever sees half of it.
// The settings file, the task cache and the update stamp are all written this way.
#include <optional>
#include <string>
#include <string_view>

#include "platform/context.hpp"

namespace vidrune::platform {

// Why a file operation failed: the step, the path it names and the errno value.
struct FileError {
  std::string op;    // "mkdir", "open", "chmod", "write", "sync", "close", "rename"
  std::string path;  // the folder for "mkdir", else the file being replaced
  int err = 0;
  std::string Text() const;  // "<op> <path>: <reason>" ("mkdir /h/.vidrune: not a directory")
};

// Creates the folder and every missing parent with mode 0700; existing ones are left as they
// are. A path part that exists but is not a folder fails with ENOTDIR, named by that part.
std::optional<FileError> MakeDirs(const std::string& dir);

// Replaces the file: makes its folder (MakeDirs), writes the bytes to a temporary file with
// mode 0600 in the same folder, flushes it to disk, renames it over `path` and flushes the
// folder so the rename itself survives a crash. With `mtime` the file carries that time as its
// modification time. On failure the temporary file is gone and `path` is as it was.
std::optional<FileError> WriteFileAtomic(const std::string& path, std::string_view data,
                                         std::optional<TimePoint> mtime = std::nullopt);

}  // namespace vidrune::platform
