#pragma once
// Reading a whole local file with errors worded the way our messages quote them:
// "open /x/y.png: no such file or directory", "read /dir: is a directory". Callers put their
// own context in front.
#include <cstdint>
#include <string>

#include "platform/context.hpp"

namespace vidrune::localfile {

// Opens the file for reading. Returns the descriptor, or -1 with `error` set
// ("open <path>: <reason>"; a path holding a NUL byte is an invalid argument).
int OpenRead(const std::string& path, std::string& error);

// Opens a file that is to be sent whole. A FIFO is opened without waiting for a writer, and
// anything but a regular file is refused ("open <path>: not a regular file"), as is a file
// larger than maxBytes; a directory passes, its read fails as it always did.
int OpenToSend(const std::string& path, uint64_t maxBytes, std::string& error);

// The largest local file sent: VIDRUNE_MAX_UPLOAD_BYTES when a positive number, else 2 GiB,
// about what the service takes.
uint64_t MaxSendBytes(const Context& ctx);

// Appends the rest of the file to `out` and closes it. Returns "" on success, else
// "read <path>: <reason>", or "<path> has more than the N bytes a file may have (...)" once more
// than maxBytes were read.
std::string ReadAndClose(int fd, const std::string& path, std::string& out, uint64_t maxBytes = UINT64_MAX);

}  // namespace vidrune::localfile
