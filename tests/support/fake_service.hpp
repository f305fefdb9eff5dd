#pragma once
// A scripted stand-in for the hosted service on 127.0.0.1 (plain HTTP or HTTPS with a
// certificate made at test time). Each route answers with its queued replies in order (the
// last one repeats); every request is recorded. Replies scripted but never sent fail the test.
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vidrune::testing {

struct Reply {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};      // before the headers are sent
  // For replies that fail while being read: the Content-Length announced (when >= 0; a value
  // larger than the body makes the service close the connection early) and a pause between
  // the headers and the body.
  long long contentLength = -1;
  std::chrono::milliseconds bodyDelay{0};
  static Reply Envelope(const std::string& dataJson, long long code = 0, const std::string& message = "");
  static Reply Redirect(int status, const std::string& location);
  static Reply Text(const std::string& body, int status = 200);  // text/plain, outside the envelope
};

struct Recorded {
  std::string method;
  std::string path;                                 // without the query
  std::string rawQuery;                             // exactly as sent, without "?"; empty if none
  bool hadQuestionMark = false;                     // "?" present in the target
  std::multimap<std::string, std::string> query;    // decoded
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;
  std::string peer;  // the client's port: requests on one connection share it
  std::string Header(const std::string& lowerName) const;  // "" when absent
  bool HasHeader(const std::string& lowerName) const;
};

class FakeService {
 public:
  enum class Scheme { Http, Https };
  // By default every connection carries one request; `keepConnections` lets a client send
  // many over one connection, for tests of connection reuse.
  explicit FakeService(Scheme scheme = Scheme::Http, bool keepConnections = false);
  ~FakeService();
  FakeService(const FakeService&) = delete;

  std::string URL() const;  // "http://127.0.0.1:PORT"
  // The PEM file of the self-signed certificate of an HTTPS service ("" for plain HTTP); it
  // names 127.0.0.1 and localhost, so trusting it (SSL_CERT_FILE) makes the service verifiable.
  std::string CertFile() const;
  // A folder holding that certificate under its hash name, for trust by folder (SSL_CERT_DIR).
  std::string CertDir() const;
  int Port() const;
  // Queue replies for METHOD PATH ("GET", "/api/quarvine/models"); method "*" matches any.
  void On(const std::string& method, const std::string& path, Reply reply);
  // A reply that may be asked for any number of times, none included: the bait of a test that
  // checks nothing is sent (a request that does go out then gets a real answer).
  void Offer(const std::string& method, const std::string& path, Reply reply);
  // A handler that computes the reply (for counting, conditional answers).
  void OnHandler(const std::string& method, const std::string& path,
                 std::function<Reply(const Recorded&)> handler);
  // Request bodies are read at most this fast from now on (0: as fast as they come), for a
  // client that must see its upload take time.
  void ReadBodiesAt(std::size_t bytesPerSecond);
  std::vector<Recorded> Requests() const;
  std::size_t Connections() const;  // how many connections the recorded requests came on
  Recorded Last() const;  // the last request; fails the test when there is none
  void Clear();  // forgets the recorded requests; the scripted routes stay
  // Fails the running test for every route whose replies queued with On did not all go out
  // (the last one repeats, so it counts as used once it went out once). The destructor calls
  // it too, so a test cannot script an exchange that never happens.
  void Verify();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vidrune::testing
