#include "client/curl_loader.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace vidrune::client {

namespace {

template <typename Fn>
bool bind(void* lib, const char* name, Fn& fn, std::string* error) {
  void* sym = ::dlsym(lib, name);
  if (!sym) {
    const char* why = ::dlerror();
    if (error) *error = std::string("cannot load libcurl: ") + (why ? why : name);
    return false;
  }
  fn = reinterpret_cast<Fn>(sym);
  return true;
}

// libcurl's twenty-odd libraries resolve some 9,000 symbols while they are loaded. Looked up
// in their own scope first (RTLD_DEEPBIND), the lookups no longer pass through the program, libc
// and the loader before reaching the libraries that define the symbols: 1.2 M instructions less
// per request, more than everything the program itself does for one. The program defines none of
// their symbols; of its copies of libc's variables (environ, __libc_single_threaded) they read
// only the second, and libc's own stays 0, "maybe several threads", the safe answer. Not when a
// library is preloaded or an audit module is set: what those interpose must still reach
// libcurl's calls (a replaced malloc, a proxy shim). Builds with sanitizers never do it: their
// runtimes interpose on everything and refuse it.
int openFlags() {
  int flags = RTLD_LAZY | RTLD_LOCAL;
#if VIDRUNE_CURL_OWN_SCOPE_FIRST
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
  };
  if (!set("LD_PRELOAD") && !set("LD_AUDIT") && ::access("/etc/ld.so.preload", F_OK) != 0) flags |= RTLD_DEEPBIND;
#endif
  return flags;
}

}  // namespace

std::optional<CurlApi> LoadCurlFrom(const char* soname, std::string* error) {
  // Lazily bound, as a program linked with libcurl binds it: resolving every function of libcurl
  // and its twenty-odd libraries up front cost each request about 2.6 M instructions, most of
  // them for functions it never calls. The functions we call are looked up and checked below.
  void* lib = ::dlopen(soname, openFlags());
  if (!lib) {
    const char* why = ::dlerror();
    if (error) *error = std::string("cannot load libcurl: ") + (why ? why : soname);
    return std::nullopt;
  }
  CurlApi api{};
  bool ok = bind(lib, "curl_global_init", api.global_init, error) &&
            bind(lib, "curl_easy_init", api.easy_init, error) &&
            bind(lib, "curl_easy_setopt", api.easy_setopt, error) &&
            bind(lib, "curl_easy_perform", api.easy_perform, error) &&
            bind(lib, "curl_easy_getinfo", api.easy_getinfo, error) &&
            bind(lib, "curl_easy_reset", api.easy_reset, error) &&
            bind(lib, "curl_easy_cleanup", api.easy_cleanup, error) &&
            bind(lib, "curl_easy_strerror", api.easy_strerror, error) &&
            bind(lib, "curl_slist_append", api.slist_append, error) &&
            bind(lib, "curl_slist_free_all", api.slist_free_all, error) &&
            bind(lib, "curl_version_info", api.version_info, error);
  if (!ok) {
    ::dlclose(lib);
    return std::nullopt;
  }
  // The library stays loaded for the rest of the process: libcurl keeps global state.
  return api;
}

const CurlApi* Curl(std::string* error) {
  static std::once_flag once;
  static std::optional<CurlApi> api;
  static std::string loadError;
  std::call_once(once, [] {
    api = LoadCurlFrom("libcurl.so.4", &loadError);
    if (api && api->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      loadError = "cannot load libcurl: global initialisation failed";
      api.reset();
    }
  });
  if (!api) {
    if (error) *error = loadError;
    return nullptr;
  }
  return &*api;
}

}  // namespace vidrune::client
