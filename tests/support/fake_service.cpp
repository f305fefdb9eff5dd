/*
 * Runs a scripted HTTP or HTTPS server on a loopback port in its own thread, so a test can drive a
 * real client and then inspect what it sent. The library's routes match every path and hand each
 * request to one function, which parses and records it, picks a reply from the route table and
 * sends it, with delays or a cut body if asked. Test thread and server workers share the routes,
 * the recorded requests and the stop flag under one mutex. Replies should be scripted before the
 * client asks for them, since an unknown route gets a 404. Destruction checks the script first,
 * then wakes sleeping workers, stops the server and joins its thread.
 */
#include "support/fake_service.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <thread>

namespace vidrune::testing {

namespace fs = std::filesystem;

// Builds the JSON by hand so that dataJson goes in exactly as given, neither parsed nor
// reformatted. Data of [1] with code 0 and message ok gives {"code":0,"message":"ok","data":[1]}.
Reply Reply::Envelope(const std::string& dataJson, long long code, const std::string& message) {
  Reply r;
  // The message is quoted and escaped by the JSON library; the replace handler turns invalid UTF-8
  // into replacement characters, where the default would throw.
  r.body = "{\"code\":" + std::to_string(code) + ",\"message\":" +
           nlohmann::json(message).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // An empty dataJson leaves the data key out altogether, which a client can tell apart from a
  // null.
  if (!dataJson.empty()) r.body += ",\"data\":" + dataJson;
  r.body += "}";
  return r;
}

// Clearing the content type makes serve assign the empty body directly, so the redirect carries no
// Content-Type header.
Reply Reply::Redirect(int status, const std::string& location) {
  Reply r;
  r.status = status;
  r.contentType.clear();
  r.headers.emplace_back("Location", location);
  return r;
}

Reply Reply::Text(const std::string& body, int status) {
  Reply r;
  r.status = status;
  r.body = body;
  r.contentType = "text/plain";
  return r;
}

// The stored names are lower-case already, so the argument must be too: "Content-Type" finds
// nothing. For a repeated header this gives one of its values; read the multimap to see them all.
std::string Recorded::Header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  return it == headers.end() ? std::string() : it->second;
}

// Tells a header sent with an empty value from one not sent, which Header cannot.
bool Recorded::HasHeader(const std::string& lowerName) const { return headers.count(lowerName) > 0; }

namespace {

// Changes ASCII letters only and ignores the locale, which is enough for header names and media
// types.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Decodes one name or value of a query: a plus becomes a space and a percent sign with two hex
// digits becomes that byte. So "a%2Bb+c" gives "a+b c", while an incomplete escape, as in "100%",
// is kept literally.
std::string formDecode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      // Skips the two digits just used; the loop's own step passes the percent sign.
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// A self-signed certificate for 127.0.0.1 and localhost, written as PEM files into `dir`, and
// once more into dir/certs under its subject's hash, as a trust folder holds it.
void makeCertificate(const fs::path& dir, std::string* certFile, std::string* keyFile) {
  // Throws on failure, so the constructor never starts a server with half a certificate.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (!key || !cert) throw std::runtime_error("cannot create a test certificate");
  // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert, 2);
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  // Valid from an hour ago, which tolerates small clock differences, until 30 days from now.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600);
  // The key has to be in place before the extensions are made, because the subject key identifier
  // is a hash of it.
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                             -1, 0);
  // A name of its own, so two services' certificates can sit in one trust store side by side.
  char org[32];
  std::snprintf(org, sizeof org, "fake service %02x%02x%02x%02x", serial[0], serial[1], serial[2], serial[3]);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(org), -1, -1, 0);
  // Issuer equals subject, as a self-signed certificate requires; the name must be complete by
  // now, since it is copied.
  X509_set_issuer_name(cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The certificate is passed as both issuer and subject, so the extension code can find the
  // public key it needs for the "hash" value.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  const std::pair<int, const char*> exts[] = {
      {NID_basic_constraints, "critical,CA:TRUE"},
      {NID_key_usage, "critical,digitalSignature,keyCertSign"},
      {NID_subject_key_identifier, "hash"},
      {NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost"},
  };
  // The certificate is its own authority, hence CA:TRUE and keyCertSign. The alternative names are
  // what clients compare with the host they connect to. X509_add_ext stores a copy, so each
  // extension is freed here.
  for (const auto& [nid, value] : exts) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) throw std::runtime_error("cannot create a test certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers all the fields set above.
  if (!X509_sign(cert, key, EVP_sha256())) throw std::runtime_error("cannot sign the test certificate");

  *certFile = (dir / "cert.pem").string();
  *keyFile = (dir / "key.pem").string();
  FILE* f = std::fopen(certFile->c_str(), "w");
  bool ok = f && PEM_write_X509(f, cert);
  if (f) std::fclose(f);
  f = std::fopen(keyFile->c_str(), "w");
  ok = ok && f && PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
  if (f) std::fclose(f);
  int hashed = 0;
  // OpenSSL looks certificates up in a folder by subject hash: eight hex digits, a dot and a
  // counter. A hash of 0x1a2b3c gives "001a2b3c.0".
  unsigned long hash = X509_NAME_hash_ex(X509_get_subject_name(cert), nullptr, nullptr, &hashed);
  char hashName[32];
  std::snprintf(hashName, sizeof hashName, "%08lx.0", hash);
  fs::create_directory(dir / "certs");
  ok = ok && hashed && fs::copy_file(*certFile, dir / "certs" / hashName);
  X509_free(cert);
  EVP_PKEY_free(key);
  if (!ok) throw std::runtime_error("cannot write the test certificate");
}

// The server library insists on parsing multipart bodies itself; the request's Content-Type is
// parked under this name before the body is read, so the body is recorded byte for byte.
constexpr const char* kHiddenContentType = "X-Fake-Service-Content-Type";

// What one method and path answer with: either a handler or a queue, the handler winning if set.
// The two counters let Verify tell which scripted replies went out, because the queue keeps its
// last reply and its length cannot show that.
struct Route {
  std::deque<Reply> replies;
  std::function<Reply(const Recorded&)> handler;
  std::size_t queued = 0;  // replies scripted with On since the last OnHandler
  std::size_t served = 0;  // of those, how many went out
};

}  // namespace

// State shared between the test's thread and the server's workers. The mutex guards stopping,
// routes, requests and readPace; the other fields are set in the constructor before the server
// thread starts.
struct FakeService::Impl {
  Scheme scheme = Scheme::Http;
  fs::path dir;
  std::string certFile;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mu;
  std::condition_variable stopCv;
  bool stopping = false;
  // Keyed by method and path without the query; the method may be "*".
  std::map<std::pair<std::string, std::string>, Route> routes;
  std::vector<Recorded> requests;
  std::size_t readPace = 0;  // bytes per second; 0: no limit

  // Waits for `d`; returns early (false) when the service is being stopped.
  bool pause(std::chrono::milliseconds d) {
    // A zero or negative delay returns true at once, without looking at the stop flag.
    if (d.count() <= 0) return true;
    std::unique_lock<std::mutex> lock(mu);
    // The predicate guards against spurious wakeups, and wait_for returns its value: true once
    // stopping is set, hence the negation.
    return !stopCv.wait_for(lock, d, [&] { return stopping; });
  }

  // Turns the library's request into a Recorded, stores it, then chooses and sends the reply. It
  // runs on the server's worker threads, possibly several at a time, so shared state is touched
  // only under the mutex.
  void serve(const httplib::Request& req, httplib::Response& res, std::string body) {
    Recorded rec;
    rec.method = req.method;
    const std::string& target = req.target;
    auto q = target.find('?');
    rec.path = target.substr(0, q);
    if (q != std::string::npos) {
      // Keeps "/x?" distinct from "/x", although both have an empty rawQuery.
      rec.hadQuestionMark = true;
      rec.rawQuery = target.substr(q + 1);
      std::size_t start = 0;
      // Splits at the ampersands before decoding, so an encoded %26 stays inside its value.
      // "a=1&&b" yields a with "1" and b with an empty value; the empty piece is skipped. The
      // bound includes the size itself because a trailing ampersand leaves start there, where
      // substr still gives an empty string.
      while (start <= rec.rawQuery.size()) {
        std::size_t amp = rec.rawQuery.find('&', start);
        std::string pair = rec.rawQuery.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (!pair.empty()) {
          auto eq = pair.find('=');
          rec.query.emplace(formDecode(pair.substr(0, eq)),
                            eq == std::string::npos ? std::string() : formDecode(pair.substr(eq + 1)));
        }
        if (amp == std::string::npos) break;
        start = amp + 1;
      }
    }
    for (const auto& [name, value] : req.headers) {
      // The server library files the peer's addresses among the headers.
      if (name == "REMOTE_PORT") rec.peer = value;
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
      // Puts a parked multipart type back under its usual name, so tests need not know about the
      // detour.
      rec.headers.emplace(name == kHiddenContentType ? "content-type" : lower(name), value);
    }
    rec.body = std::move(body);

    Reply reply;
    std::function<Reply(const Recorded&)> handler;
    bool found = false;
    {
      std::lock_guard<std::mutex> lock(mu);
      // Recorded before any reply is sent, so a client that has its answer is sure to find its
      // request in Requests. Unrouted requests are recorded too.
      requests.push_back(rec);
      auto it = routes.find({rec.method, rec.path});
      // A route for the exact method takes precedence over "*".
      if (it == routes.end()) it = routes.find({"*", rec.path});
      if (it != routes.end()) {
        if (it->second.handler) {
          handler = it->second.handler;
          found = true;
        } else if (!it->second.replies.empty()) {
          reply = it->second.replies.front();
          ++it->second.served;
          // The last reply stays in the queue to answer further requests. With A and B queued,
          // three requests get A, B, B.
          if (it->second.replies.size() > 1) it->second.replies.pop_front();
          found = true;
        }
      }
    }
    // Called after the lock is released, so a handler may itself call Requests or On without
    // deadlock, and a slow one does not hold up other requests. Handlers can therefore run
    // concurrently.
    if (handler) reply = handler(rec);
    if (!found) {
      reply = Reply{};
      reply.status = 404;
      reply.body = "no route";
      reply.contentType = "text/plain";
    }

    // The wait ends early when the service is being stopped, and then no scripted reply is filled
    // in.
    if (!pause(reply.delay)) return;
    res.status = reply.status;
    for (const auto& [name, value] : reply.headers) res.set_header(name, value);
    // An ordinary reply leaves the length to the library. A false length or a pause before the
    // body needs the content provider below.
    if (reply.contentLength < 0 && reply.bodyDelay.count() == 0) {
      if (reply.contentType.empty())
        res.body = reply.body;
      else
        res.set_content(reply.body, reply.contentType);
      return;
    }
    std::size_t length =
        reply.contentLength >= 0 ? static_cast<std::size_t>(reply.contentLength) : reply.body.size();
    // The library calls the provider after serve has returned, so it holds its own copy of the
    // reply. With a 5-byte body announced as 10, the first call sends 5 bytes and the second, at
    // offset 5, returns false, which ends the connection early.
    auto provider = [this, reply](std::size_t offset, std::size_t, httplib::DataSink& sink) {
      if (offset == 0 && !pause(reply.bodyDelay)) return false;
      if (offset >= reply.body.size()) return false;  // announced more than there is: cut
      sink.write(reply.body.data() + offset, reply.body.size() - offset);
      return true;
    };
    res.set_content_provider(length, reply.contentType.empty() ? "application/octet-stream" : reply.contentType,
                             provider);
  }
};

// Returns once the server is running, so a client can be pointed at URL straight away. Setup
// failures throw.
FakeService::FakeService(Scheme scheme, bool keepConnections) : impl_(std::make_unique<Impl>()) {
  Impl& s = *impl_;
  s.scheme = scheme;
  if (scheme == Scheme::Https) {
    // mkdtemp replaces the X characters in this string with the name it chose, so the string
    // becomes the folder's path.
    std::string tmpl = (fs::temp_directory_path() / "vidrune-tls-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    s.dir = tmpl;
    std::string keyFile;
    makeCertificate(s.dir, &s.certFile, &keyFile);
    s.server = std::make_unique<httplib::SSLServer>(s.certFile.c_str(), keyFile.c_str());
  } else {
    s.server = std::make_unique<httplib::Server>();
  }
  if (!s.server->is_valid()) throw std::runtime_error("fake service: server setup failed");

  // One request per connection, so no idle connection keeps a worker (and the destructor) waiting.
  // A kept connection waits for its next request at most a second once its client goes quiet.
  if (keepConnections) {
    s.server->set_keep_alive_max_count(1000);
    s.server->set_keep_alive_timeout(1);
  } else {
    s.server->set_keep_alive_max_count(1);
  }
  // Runs before the body is read, the last chance to hide a multipart type from the library. The
  // value is copied before the erase, which would destroy it.
  s.server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
    auto& mutableReq = const_cast<httplib::Request&>(req);  // the library's own object is not const
    auto it = mutableReq.headers.find("Content-Type");
    if (it != mutableReq.headers.end() && lower(it->second).rfind("multipart/", 0) == 0) {
      std::string value = it->second;
      mutableReq.headers.erase(it);
      mutableReq.headers.emplace(kHiddenContentType, value);
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Matches any path, line breaks included, which a dot would not; the choice of route is left to
  // serve.
  const std::string any = "[\\s\\S]*";
  auto plain = [this](const httplib::Request& req, httplib::Response& res) { impl_->serve(req, res, req.body); };
  auto withBody = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
    std::string body;
    const auto start = std::chrono::steady_clock::now();
    // Read once per request, so a change made by ReadBodiesAt applies to requests that start
    // later.
    const std::size_t pace = [this] {
      std::lock_guard<std::mutex> lock(impl_->mu);
      return impl_->readPace;
    }();
    read([&](const char* data, std::size_t len) {
      body.append(data, len);
      if (pace == 0) return true;
      // The due time is counted from the start of the body, so time already spent receiving is not
      // added again. At 1000 bytes per second, 500 bytes are due after 500 ms; if 200 ms have
      // passed, it waits 300. A body behind schedule does not wait.
      const auto due = start + std::chrono::microseconds(body.size() * 1'000'000 / pace);
      return impl_->pause(std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now()));
    });
    impl_->serve(req, res, std::move(body));
  };
  s.server->Get(any, plain);
  s.server->Options(any, plain);
  s.server->Post(any, httplib::Server::HandlerWithContentReader(withBody));
  s.server->Put(any, httplib::Server::HandlerWithContentReader(withBody));
  s.server->Patch(any, httplib::Server::HandlerWithContentReader(withBody));
  s.server->Delete(any, httplib::Server::HandlerWithContentReader(withBody));

  // The system picks a free port, so services running side by side do not collide.
  s.port = s.server->bind_to_any_port("127.0.0.1");
  if (s.port <= 0) throw std::runtime_error("fake service: cannot bind 127.0.0.1");
  // The thread refers to the Impl, which stays at one heap address and outlives it because the
  // destructor joins.
  s.thread = std::thread([&s] { s.server->listen_after_bind(); });
  // Waits for the accept loop, for about five seconds at the least before giving up.
  for (int i = 0; i < 5000 && !s.server->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The flag is set under the lock and announced before the server stops; otherwise joining would
// wait out every scripted delay. The certificate folder goes last, when no thread is left, and a
// failed removal is ignored.
FakeService::~FakeService() {
  Verify();
  Impl& s = *impl_;
  {
    std::lock_guard<std::mutex> lock(s.mu);
    s.stopping = true;
  }
  s.stopCv.notify_all();
  s.server->stop();
  if (s.thread.joinable()) s.thread.join();
  if (!s.dir.empty()) {
    std::error_code ec;
    fs::remove_all(s.dir, ec);
  }
}

std::string FakeService::URL() const {
  return std::string(impl_->scheme == Scheme::Https ? "https" : "http") + "://127.0.0.1:" +
         std::to_string(impl_->port);
}

std::string FakeService::CertFile() const { return impl_->certFile; }
std::string FakeService::CertDir() const { return impl_->certFile.empty() ? "" : (impl_->dir / "certs").string(); }

int FakeService::Port() const { return impl_->port; }

// Queuing a reply on a route that had a handler switches it back to the queue and starts its
// counts afresh.
void FakeService::On(const std::string& method, const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  Route& r = impl_->routes[{method, path}];
  if (r.handler) r.queued = r.served = 0;
  r.handler = nullptr;
  r.replies.push_back(std::move(reply));
  ++r.queued;
}

// Drops replies still queued for the route along with their counts, so Verify no longer expects
// them.
void FakeService::OnHandler(const std::string& method, const std::string& path,
                            std::function<Reply(const Recorded&)> handler) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  Route& r = impl_->routes[{method, path}];
  r.replies.clear();
  r.queued = r.served = 0;
  r.handler = std::move(handler);
}

void FakeService::Offer(const std::string& method, const std::string& path, Reply reply) {
  // Being a handler, the reply is exempt from Verify; it also replaces whatever the route had.
  OnHandler(method, path, [reply](const Recorded&) { return reply; });
}

void FakeService::Verify() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  for (auto& [key, route] : impl_->routes) {
    // With two replies queued and one request made, served is 1 and queued 2, reported as 1 of 2.
    // Repeats can push served past queued, hence the comparison rather than equality.
    if (route.handler || route.served >= route.queued) continue;
    ADD_FAILURE() << "fake service: " << route.queued - route.served << " of " << route.queued
                  << " scripted replies to " << key.first << " " << key.second << " never went out";
    route.served = route.queued;  // report each route once
  }
}

void FakeService::ReadBodiesAt(std::size_t bytesPerSecond) {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->readPace = bytesPerSecond;
}

// Returns a copy, so the caller can go through it while requests still arrive.
std::vector<Recorded> FakeService::Requests() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  return impl_->requests;
}

// Counts distinct client ports among the requests recorded since the last Clear; a connection that
// sent no request is not seen.
std::size_t FakeService::Connections() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  std::set<std::string> peers;
  for (const Recorded& r : impl_->requests) peers.insert(r.peer);
  return peers.size();
}

// With nothing recorded, the failure is not fatal: the test goes on with a blank Recorded.
Recorded FakeService::Last() const {
  std::lock_guard<std::mutex> lock(impl_->mu);
  if (impl_->requests.empty()) {
    ADD_FAILURE() << "the fake service received no request";
    return Recorded{};
  }
  return impl_->requests.back();
}

void FakeService::Clear() {
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->requests.clear();
}

}  // namespace vidrune::testing
