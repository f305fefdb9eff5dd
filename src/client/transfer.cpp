#include "client/transfer.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "output/padding.hpp"
#include "platform/text.hpp"

namespace vidrune::client {

namespace {

size_t onRead(char* buf, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  long long n = t->upload->Read(buf, size * count, &t->uploadError);
  return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
}

int onSeek(void* user, curl_off_t offset, int origin) {
  auto* t = static_cast<Transfer*>(user);
  if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
  return t->upload->Seek(static_cast<uint64_t>(offset)) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  try {
    (*t->sent)(static_cast<uint64_t>(ulnow), t->upload->Size());
  } catch (const std::exception&) {
    // Only a display: the transfer goes on without it.
  }
  return 0;
}

// The progress callback of an exchange that may be cancelled: non-zero aborts it.
int onProgressOrCancel(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if ((*t->cancelled)()) return 1;
  return t->sent && t->upload ? onProgress(user, dltotal, dlnow, ultotal, ulnow) : 0;
}

// Returning less than len stops the transfer. No exception may cross libcurl's C frames.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * count;
  try {
    if (t->maxBytes) {
      std::size_t room = t->maxBytes - t->body.size();
      if (len > room) {
        t->body.append(data, room);
        t->truncated = true;
        return 0;  // Fetch treats this as the normal end
      }
    }
    // A small compressed reply can expand without end; stop at the limit.
    if (len > t->limit - t->body.size()) {
      t->tooLarge = true;
      return 0;
    }
    t->body.append(data, len);
  } catch (const std::bad_alloc&) {
    t->outOfMemory = true;
    return 0;
  }
  return len;
}

// Room for a large body up front spares copying it over and over while it grows.
void makeRoom(Transfer& t, std::size_t n) {
  std::size_t cap = t.maxBytes ? std::min(t.maxBytes, t.limit) : t.limit;
  if (n > cap || n <= t.body.capacity()) return;
  try {
    // The padding lets the JSON printer parse the reply's data where it lies.
    t.body.reserve(n + output::kPayloadPadding);
  } catch (const std::bad_alloc&) {
  }
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::size_t len = size * count;
  if (std::optional<std::size_t> announced = ReadHeaderLine({data, len}, t->follow, &t->head)) makeRoom(*t, *announced);
  return len;
}

void setBody(auto& set, const std::string& body) {
  set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  set(CURLOPT_POSTFIELDS, body.data());
}

void setMethod(auto& set, const HttpRequest& req, Transfer& t) {
  if (req.method == "GET") {
    set(CURLOPT_HTTPGET, 1L);
  } else if (req.method == "POST") {
    // Not a custom request: a 301/302/303 then turns into a GET without the body.
    set(CURLOPT_POST, 1L);
    if (!t.upload) {
      setBody(set, req.body);
    } else {
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.upload->Size()));
      set(CURLOPT_READFUNCTION, &onRead);
      set(CURLOPT_READDATA, static_cast<void*>(&t));
      set(CURLOPT_SEEKFUNCTION, &onSeek);
      set(CURLOPT_SEEKDATA, static_cast<void*>(&t));
      if (t.sent) {
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &onProgress);
        set(CURLOPT_XFERINFODATA, static_cast<void*>(&t));
      }
    }
  } else {
    set(CURLOPT_CUSTOMREQUEST, req.method.c_str());
    if (!req.body.empty()) setBody(set, req.body);
  }
}

// The options of one attempt; folderOnly: the trust folder alone verifies the service. Once
// libcurl refuses an option, the rest are skipped and that refusal is the result.
CURLcode setOptions(const CurlApi& api, CURL* handle, Exchange& x, bool folderOnly) {
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = api.easy_setopt(handle, option, value);
  };
  set(CURLOPT_ERRORBUFFER, x.errbuf);
  set(CURLOPT_URL, x.sentURL.c_str());
  set(CURLOPT_PATH_AS_IS, 1L);
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, x.https && x.opts.httpsOnlyRedirects ? "https" : "http,https");
  set(CURLOPT_FOLLOWLOCATION, x.opts.followRedirects ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, x.opts.maxRedirects);
  set(CURLOPT_TIMEOUT_MS, static_cast<long>(x.opts.timeout.count()));
  set(CURLOPT_ACCEPT_ENCODING, "");
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  set(CURLOPT_PROXY, x.proxies.proxy.c_str());
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!x.proxies.noProxy.empty()) set(CURLOPT_NOPROXY, x.proxies.noProxy.c_str());
  if (folderOnly || !x.trust.roots.file.empty())
    set(CURLOPT_CAINFO, folderOnly ? static_cast<const char*>(nullptr) : x.trust.roots.file.c_str());
  if (!x.trust.roots.dir.empty()) set(CURLOPT_CAPATH, x.trust.roots.dir.c_str());
  set(CURLOPT_HTTPHEADER, x.headers);
  set(CURLOPT_WRITEFUNCTION, &onBody);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&x.t));
  set(CURLOPT_HEADERFUNCTION, &onHeader);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&x.t));
  // Kept by each connection libcurl opens, which may outlive this exchange: the connection
  // object lives as long as the handle.
  set(CURLOPT_CLOSESOCKETFUNCTION, &Connection::closeSocket);
  set(CURLOPT_CLOSESOCKETDATA, static_cast<void*>(&x.conn));
  setMethod(set, x.req, x.t);
  if (x.t.cancelled) {
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &onProgressOrCancel);
    set(CURLOPT_XFERINFODATA, static_cast<void*>(&x.t));
  }
  return rc;
}

}  // namespace

std::size_t ReplyLimit(const Context& ctx) {
  std::string v = ctx.Env("VIDRUNE_MAX_REPLY_BYTES");
  if (!v.empty() && v.find_first_not_of("0123456789") == std::string::npos && v.size() < 19) {
    std::size_t n = std::stoull(v);
    if (n > 0) return n;
  }
  return std::size_t{1} << 30;
}

curl_slist* HeaderList(const CurlApi& api, const HttpRequest& req) {
  curl_slist* headers = nullptr;
  bool hasContentType = false;
  for (const auto& [name, value] : req.headers) {
    hasContentType = hasContentType || text::AsciiEqualFold(name, "content-type");
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    headers = api.slist_append(headers, line.c_str());
  }
  headers = api.slist_append(headers, "Expect:");  // no 100-continue round trip
  if (req.method == "POST" && !hasContentType) headers = api.slist_append(headers, "Content-Type:");
  return headers;
}

CURLcode Attempt(const CurlApi& api, CURL* handle, Exchange& x, bool folderOnly) {
  x.t = Transfer{};
  x.t.maxBytes = x.opts.maxBytes;
  x.t.limit = x.limit;
  x.t.follow = x.opts.followRedirects;
  x.t.upload = x.req.stream.get();
  if (x.req.sent) x.t.sent = &x.req.sent;
  if (x.req.cancelled) x.t.cancelled = &x.req.cancelled;
  if (x.t.upload) x.t.upload->Seek(0);
  x.errbuf[0] = '\0';
  api.easy_reset(handle);
  CURLcode rc = setOptions(api, handle, x, folderOnly);
  return rc == CURLE_OK ? api.easy_perform(handle) : rc;
}

}  // namespace vidrune::client
