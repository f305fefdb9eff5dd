#pragma once
// One attempt of an exchange on a libcurl handle: the options it is given and the callbacks that
// send the body, read the answer and report progress. No exception crosses libcurl's C frames.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "client/curl_loader.hpp"
#include "client/headers.hpp"
#include "client/proxy.hpp"
#include "client/transport.hpp"
#include "client/trust.hpp"
#include "client/url_check.hpp"

namespace vidrune::client {

// What the callbacks of one attempt fill in.
struct Transfer {
  std::string body;
  std::size_t maxBytes = 0;
  bool truncated = false;
  std::size_t limit = 0;  // a body larger than this fails the exchange
  bool tooLarge = false;
  bool outOfMemory = false;
  bool follow = true;
  ResponseHead head;
  BodyStream* upload = nullptr;
  // Told how much of `upload` went out.
  const std::function<void(uint64_t, uint64_t)>* sent = nullptr;
  // The request's, when it may be cancelled.
  const std::function<bool()>* cancelled = nullptr;
  std::string uploadError;  // why the body could not be sent to the end
  std::string unread;       // what a socket closed after a failed send still held
};

// One call of Fetch: what libcurl points into while the transfer runs.
struct Exchange {
  Exchange(const HttpRequest& r, const FetchOptions& o, const ParsedURL& url, Connection& c)
      : req(r), opts(o), conn(c), sentURL(SentURL(url)), https(url.scheme == "https") {}
  const HttpRequest& req;
  const FetchOptions& opts;
  Connection& conn;
  std::string sentURL;
  bool https;
  std::size_t limit = 0;
  Proxies proxies;
  TrustPlan trust;
  curl_slist* headers = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {0};
  Transfer t;
};

// The largest reply body read: VIDRUNE_MAX_REPLY_BYTES when set to a positive number, else 1 GiB.
std::size_t ReplyLimit(const Context& ctx);

// The request's headers for libcurl, which the caller frees with slist_free_all.
curl_slist* HeaderList(const CurlApi& api, const HttpRequest& req);

// One attempt on a freshly reset handle; folderOnly: the trust folder alone verifies the service.
CURLcode Attempt(const CurlApi& api, CURL* handle, Exchange& x, bool folderOnly);

}  // namespace vidrune::client
