#include "output/fast_module.hpp"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <new>

#include "build_config.hpp"

namespace vidrune::output {
namespace {

// Nobody but root or the user running us can change it: owned by one of them, and writable by
// no one else (a folder shared with the sticky bit, like /tmp, lets no one replace our entries).
bool ownedSafely(const struct stat& st, bool folder) {
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (folder && (st.st_mode & S_ISVTX) != 0);
}

// A module is code the program runs: one planted beside a copy of the program in a shared
// folder, or reachable through a folder someone else can change, is not loaded.
bool trusted(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !ownedSafely(st, false)) return false;
  for (std::filesystem::path dir = file.parent_path();; dir = dir.parent_path()) {
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !ownedSafely(st, true)) return false;
    if (dir == dir.root_path() || dir.empty()) return true;
  }
}

const FastModuleEntry* open(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path file = std::filesystem::canonical(path, ec);  // no links left to swap
  if (ec || !trusted(file)) return nullptr;
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  using Get = const FastModuleEntry* (*)();
  auto get = reinterpret_cast<Get>(::dlsym(handle, kFastModuleSymbol));
  const FastModuleEntry* entry = get ? get() : nullptr;
  if (entry && entry->write && std::string_view(entry->version) == build::kVersion) return entry;
  ::dlclose(handle);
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
  if (printed < 0) throw std::bad_alloc();
  return printed > 0;
}

const FastModuleEntry* FastModule::load() {
  if (tried_) return entry_;
  tried_ = true;
  if (!paths_) paths_ = DefaultPaths();
  for (const std::string& path : *paths_) {
    if ((entry_ = open(path))) break;
  }
  return entry_;
}

}  // namespace vidrune::output
