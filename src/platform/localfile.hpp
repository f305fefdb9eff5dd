#pragma once
// Reading a whole local file with errors worded the way our messages quote them:
// "open /x/y.png: no such file or directory", "read /dir: is a directory". Callers put their
// own context in front.
#include <string>

namespace vidrune::localfile {

// Opens the file for reading. Returns the descriptor, or -1 with `error` set
// ("open <path>: <reason>"; a path holding a NUL byte is an invalid argument).
int OpenRead(const std::string& path, std::string& error);

// Appends the rest of the file to `out` and closes it. Returns "" on success, else
// "read <path>: <reason>".
std::string ReadAndClose(int fd, const std::string& path, std::string& out);

}  // namespace vidrune::localfile
