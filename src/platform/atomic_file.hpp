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

// Who may read what is written: Private for ~/.vidrune (it holds the key: folders 0700, files
// 0600, and a folder of ours that others can read is made private again), Shared for a file the
// user asks for elsewhere (new folders and the file under the umask; existing folders untouched).
enum class Access { Private, Shared };

// Creates the folder and every missing parent with mode 0700 (Shared: 0777 under the umask);
// existing ones are left as they are. A path part that exists but is not a folder fails with
// ENOTDIR, named by that part.
std::optional<FileError> MakeDirs(const std::string& dir, Access access = Access::Private);

// Replaces the file: makes its folder (MakeDirs), writes the bytes to a temporary file with
// mode 0600 (Shared: 0666 under the umask) in the same folder, flushes it to disk, renames it
// over `path` and flushes the folder so the rename itself survives a crash. A link at `path` is
// replaced, never followed. With `mtime` the file carries that time as its modification time.
// On failure the temporary file is gone and `path` is as it was.
std::optional<FileError> WriteFileAtomic(const std::string& path, std::string_view data,
                                         std::optional<TimePoint> mtime = std::nullopt,
                                         Access access = Access::Private);

}  // namespace vidrune::platform
