#include "client/curl_loader.hpp"

#include <dlfcn.h>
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

}  // namespace

std::optional<CurlApi> LoadCurlFrom(const char* soname, std::string* error) {
  // Lazily bound, as a program linked with libcurl binds it: resolving every function of libcurl
  // and its twenty-odd libraries up front cost each request about 2.6 M instructions, most of
  // them for functions it never calls. The functions we call are looked up and checked below.
  void* lib = ::dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  if (!lib) {
    const char* why = ::dlerror();
    if (error) *error = std::string("cannot load libcurl: ") + (why ? why : soname);
    return std::nullopt;
  }
  CurlApi api{};
  bool ok =
      bind(lib, "curl_global_init", api.global_init, error) && bind(lib, "curl_easy_init", api.easy_init, error) &&
      bind(lib, "curl_easy_setopt", api.easy_setopt, error) &&
      bind(lib, "curl_easy_perform", api.easy_perform, error) &&
      bind(lib, "curl_easy_getinfo", api.easy_getinfo, error) && bind(lib, "curl_easy_reset", api.easy_reset, error) &&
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
