#pragma once
// libcurl is loaded with dlopen on the first request: loading it and the libraries it pulls in
// costs more start-up time than everything else together, and most commands never use it.
// <curl/curl.h> supplies types and constants only; nothing links against libcurl.
#ifndef CURL_DISABLE_TYPECHECK
#define CURL_DISABLE_TYPECHECK
#endif
#include <curl/curl.h>

#include <optional>
#include <string>

namespace vidrune::client {

// The few libcurl functions the transport calls.
struct CurlApi {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* handle, CURLoption option, ...);
  CURLcode (*easy_perform)(CURL* handle);
  CURLcode (*easy_getinfo)(CURL* handle, CURLINFO info, ...);
  void (*easy_reset)(CURL* handle);
  void (*easy_cleanup)(CURL* handle);
  const char* (*easy_strerror)(CURLcode code);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
  curl_version_info_data* (*version_info)(CURLversion age);
};

// The process-wide libcurl, loaded and globally initialised on the first call. Returns nullptr
// and sets *error ("cannot load libcurl: ...") when the library can't be loaded.
const CurlApi* Curl(std::string* error);

// Loads the functions from the named library without caching the result or initialising it.
// For tests of the failure path; Curl() uses it with "libcurl.so.4".
std::optional<CurlApi> LoadCurlFrom(const char* soname, std::string* error);

}  // namespace vidrune::client
