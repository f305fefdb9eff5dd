#include "output/fast_module.hpp"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <new>

#include "build_config.hpp"
#include "platform/error.hpp"
#include "platform/localfile.hpp"
#include "platform/sha256.hpp"
#include "platform/text.hpp"

namespace vidrune::output {
namespace {

// A module runs as part of the program, so it is trusted exactly as far as the program is: the
// module and every folder above it can be changed by nobody who cannot change the program.
// Who can: the owner; the group where the entry is group-writable; anyone where it is
// world-writable, except in a sticky folder (like /tmp), where no one replaces others' entries.
bool writableOnlyByProgramWriters(const struct stat& st, const struct stat& program, bool folder) {
  if (folder && (st.st_mode & S_ISVTX) != 0) return true;
  if ((st.st_mode & S_IWOTH) != 0) return false;
  return (st.st_mode & S_IWGRP) == 0 || ((program.st_mode & S_IWGRP) != 0 && st.st_gid == program.st_gid);
}

// Why the module at `file` may not be run, or "".
std::string distrust(const std::filesystem::path& file, const struct stat& program) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "not a regular file";
  if (st.st_uid != program.st_uid || !writableOnlyByProgramWriters(st, program, false))
    return "not owned and protected as the program is";
  for (std::filesystem::path dir = file.parent_path();; dir = dir.parent_path()) {
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dir.string() + " is not a folder";
    if ((st.st_uid != 0 && st.st_uid != program.st_uid) || !writableOnlyByProgramWriters(st, program, true))
      return dir.string() + " can be changed by others than the program's owner";
    if (dir == dir.root_path() || dir.empty()) return "";
  }
}

// Whether `file` is the one recorded: the same size, then the same bytes.
bool isRecorded(const std::filesystem::path& file, const FastModuleRecord& record) {
  std::string error;
  const int fd = localfile::OpenRead(file, error);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != record.size) {
    ::close(fd);
    return false;
  }
  std::string bytes;
  bytes.reserve(record.size);
  return localfile::ReadAndClose(fd, file, bytes).empty() && platform::Sha256Hex(bytes) == record.sha256;
}

// The module's entry, or nullptr with the reason in `why`.
const FastModuleEntry* open(const std::string& path, const FastModuleRecord& record, const std::string& programPath,
                            std::string* why) {
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::canonical(path, ec);  // no links left to swap
  struct stat program {};
  if (ec) {
    *why = "not found";
  } else if (::stat(programPath.c_str(), &program) != 0) {
    *why = "cannot find the program itself";
  } else {
    *why = distrust(file, program);
  }
  if (why->empty() && !isRecorded(file, record)) *why = "not the file this program was built with";
  if (!why->empty()) return nullptr;
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* e = ::dlerror();
    *why = e ? e : "cannot be loaded";
    return nullptr;
  }
  using Get = const FastModuleEntry* (*)();
  auto get = reinterpret_cast<Get>(::dlsym(handle, kFastModuleSymbol));
  const FastModuleEntry* entry = get ? get() : nullptr;
  if (entry && entry->write && std::string_view(entry->version) == build::kVersion) return entry;
  ::dlclose(handle);
  *why = "not a module of this build";
  return nullptr;
}

}  // namespace

std::vector<std::string> FastModule::DefaultPaths() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return {};
  const std::filesystem::path dir = exe.parent_path();
  return {(dir / build::kFastModuleDir / kFastModuleFile).lexically_normal().string(),
          (dir / kFastModuleFile).string()};
}

bool FastModule::Write(std::string_view payload, bool compact, const std::function<void(std::string_view)>& sink,
                       std::size_t readableAfter) {
  const FastModuleEntry* entry = load();
  if (!entry) return false;
  // What the sink throws is kept and thrown here, after the module has returned.
  struct Context {
    const std::function<void(std::string_view)>& sink;
    std::exception_ptr error;
  } context{sink, nullptr};
  FastModuleSink call = [](void* c, const char* text, std::size_t size) {
    auto& ctx = *static_cast<Context*>(c);
    if (ctx.error) return;
    try {
      ctx.sink(std::string_view(text, size));
    } catch (...) {
      ctx.error = std::current_exception();
    }
  };
  const int printed = entry->write(payload.data(), payload.size(), compact ? 1 : 0, readableAfter, call, &context);
  if (context.error) std::rethrow_exception(context.error);
  if (printed == -2) throw LocalError("print data: the fast printer stopped part-way");
  if (printed < 0) throw std::bad_alloc();
  return printed > 0;
}

const FastModuleEntry* FastModule::load() {
  if (tried_) return entry_;
  tried_ = true;
  if (!paths_) paths_ = DefaultPaths();
  std::vector<std::string> reasons;
  for (const std::string& path : *paths_) {
    std::string why;
    if ((entry_ = open(path, record_, program_, &why))) return entry_;
    reasons.push_back(path + ": " + why);
  }
  if (required_) throw LocalError("fast printer not loaded: " + text::Join(reasons, "; "));
  return nullptr;
}

}  // namespace vidrune::output
