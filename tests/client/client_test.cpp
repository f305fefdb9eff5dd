/*
 * Drives a Client against a fake HTTP service and checks both ends of an exchange: the request as
 * the service recorded it, and the response or exception the caller gets. Tests of the fixture
 * share one service, a client pointed at it and an environment that starts empty. They script
 * replies first, then call Get or PostJSON, then look at Last() or Requests(). Error texts tell
 * the stages apart: a URL that cannot be formed, "request failed: " up to the reply's headers,
 * "failed to read response: " during its body, and "invalid response" once it has been read.
 */
#include <gtest/gtest.h>

#include <string>

#include "client/client.hpp"
#include "client_env.hpp"
#include "support/fake_service.hpp"

namespace vidrune::client {
namespace {

using vidrune::testing::FakeService;
using vidrune::testing::Reply;

// Request paths bring their own leading slash, so any slash left on the base would be doubled. A
// base that is nothing but a slash ends up empty, and an empty key is accepted here without an
// error.
TEST(ClientNew, StripsEveryTrailingSlash) {
  const Context ctx;
  EXPECT_EQ(New(ctx, "https://h.example///", "k").BaseURL, "https://h.example");
  EXPECT_EQ(New(ctx, "https://h.example/base/", "k").BaseURL, "https://h.example/base");
  EXPECT_EQ(New(ctx, "https://h.example", "").APIKey, "");
  EXPECT_EQ(New(ctx, "/", "k").BaseURL, "");
}

// Keys are sorted by byte, so "B" comes before "a", and parameters with an empty value are
// dropped: z, a, m, B become B=3&a=2&z=1. If all of them are dropped the "?" still stays, while no
// parameters at all give no "?". Encoding works on bytes, so the two-byte "é" becomes %C3%A9; a
// space becomes "+", in keys as well as values.
TEST(BuildURL, JoinsSortsAndEncodes) {
  const Context ctx;
  const Client c = New(ctx, "https://h.example/v1/", "k");
  struct Case {
    Params params;
    std::string want;
  } cases[] = {
      {{}, "https://h.example/v1/api/x"},
      {{{"a", ""}, {"b", ""}}, "https://h.example/v1/api/x?"},
      {{{"z", "1"}, {"a", "2"}, {"m", ""}, {"B", "3"}}, "https://h.example/v1/api/x?B=3&a=2&z=1"},
      {{{"q", "a b&c=d"}}, "https://h.example/v1/api/x?q=a+b%26c%3Dd"},
      {{{"k y", "~-._/?#%+"}}, "https://h.example/v1/api/x?k+y=~-._%2F%3F%23%25%2B"},
      {{{"u", "caf\xC3\xA9"}}, "https://h.example/v1/api/x?u=caf%C3%A9"},
  };
  for (const auto& c2 : cases) EXPECT_EQ(c.buildURL("/api/x", c2.params), c2.want);
}

// Members are initialised in the order they are declared, so svc must stay above client, whose
// base URL is taken from it.
class ClientTest : public CleanEnv {
 protected:
  FakeService svc;
  // The extra slash sends every test that uses this client through the stripping: "/p" must still
  // arrive as "/p".
  Client client = New(svc.URL() + "/", "sk-test");
};

TEST_F(ClientTest, GetSendsQueryBearerKeyAndNothingElse) {
  svc.On("GET", "/api/quarvine/models", Reply::Envelope(R"({"models":[]})"));
  APIResponse r = client.Get("/api/quarvine/models", {{"type", "video"}, {"note", "a b&c"}, {"empty", ""}});
  EXPECT_EQ(r.Code, 0);
  EXPECT_EQ(r.Data, R"({"models":[]})");
  auto req = svc.Last();
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.path, "/api/quarvine/models");
  // "note" sorts ahead of "type" although it was given second, and "empty" has disappeared.
  EXPECT_EQ(req.rawQuery, "note=a+b%26c&type=video");
  EXPECT_EQ(req.Header("authorization"), "Bearer sk-test");
  EXPECT_FALSE(req.HasHeader("content-type"));
  EXPECT_FALSE(req.HasHeader("expect"));
  // The environment is still empty here, so there is no provenance to report.
  EXPECT_FALSE(req.HasHeader("x-vidrune-source"));
  EXPECT_EQ(req.body, "");
}

TEST_F(ClientTest, PathAndQueryGoOutAsBuilt) {
  svc.On("GET", "/p", Reply::Envelope("1"));
  client.Get("/p", {{"status", ""}});
  // The raw query is empty with or without a "?", so only this flag tells the two requests apart.
  EXPECT_TRUE(svc.Last().hadQuestionMark);
  EXPECT_EQ(svc.Last().rawQuery, "");
  client.Get("/p");
  EXPECT_FALSE(svc.Last().hadQuestionMark);
  // Dot segments are not resolved away.
  svc.On("GET", "/a/../p", Reply::Envelope("2"));
  // libcurl squashes dot segments by default. The reply is scripted under the literal path, so "2"
  // comes back only if the path was sent unchanged.
  EXPECT_EQ(client.Get("/a/../p").Data, "2");
}

TEST_F(ClientTest, ProvenanceHeadersAreTrimmedAndReadAtEveryRequest) {
  svc.On("*", "/p", Reply::Envelope("1"));
  SetEnv("VIDRUNE_SOURCE", "  assistant \t");
  // A value that is blank after trimming counts as unset: the header is left out, not sent empty.
  SetEnv("VIDRUNE_CHAT_ID", "   ");
  // The first two bytes are a UTF-8 no-break space, which is trimmed like ASCII white space. The
  // final newline has to go before header values are checked, or the request would be refused.
  SetEnv("VIDRUNE_MESSAGE_ID", "\xC2\xA0m-42\n");
  client.Get("/p");
  auto req = svc.Last();
  EXPECT_EQ(req.Header("x-vidrune-source"), "assistant");
  EXPECT_FALSE(req.HasHeader("x-vidrune-chat-id"));
  EXPECT_EQ(req.Header("x-vidrune-message-id"), "m-42");

  // The same client object is used again, so these changes show only if the variables are read for
  // each request and not when the client is made.
  SetEnv("VIDRUNE_CHAT_ID", "c-7");
  ctx.env.erase("VIDRUNE_SOURCE");
  client.PostJSON("/p", "{}");
  req = svc.Last();
  EXPECT_FALSE(req.HasHeader("x-vidrune-source"));
  EXPECT_EQ(req.Header("x-vidrune-chat-id"), "c-7");
}

TEST_F(ClientTest, PostJSONSendsTheBodyAsIs) {
  svc.On("POST", "/api/quarvine/image", Reply::Envelope(R"({"taskId":9})"));
  // Large enough that a client would normally wait for "100 Continue" first.
  std::string big = "{\"prompt\":\"" + std::string(2 << 20, 'x') + "\"}";
  for (const std::string& body : {std::string(R"({"prompt":"a cat","n":1})"), big}) {
    APIResponse r = client.PostJSON("/api/quarvine/image", body);
    EXPECT_EQ(r.Data, R"({"taskId":9})");
    auto req = svc.Last();
    EXPECT_EQ(req.method, "POST");
    EXPECT_FALSE(req.hadQuestionMark);
    EXPECT_EQ(req.Header("content-type"), "application/json");
    EXPECT_EQ(req.Header("authorization"), "Bearer sk-test");
    EXPECT_FALSE(req.HasHeader("expect"));
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print two bodies of 2 MiB each.
    EXPECT_TRUE(req.body == body);
  }
}

// The base URL hint depends on the HTTP status, not on the code in the body: status 403 with code
// 7 gets it, status 400 with code 401 doesn't. A non-zero code is an APIError even at status 200,
// and its message may be empty.
TEST_F(ClientTest, StatusMattersOnlyForTheHintAndTheInvalidText) {
  struct Case {
    int status;
    std::string body;
    std::string want;  // APIError text, or the Error text for an invalid reply
    bool apiError;
  } cases[] = {
      {401, R"({"code":401,"message":"invalid api key","data":{"k":1}})", "invalid api key (base URL: " + svc.URL() + ")", true},
      {403, R"({"code":7,"message":"forbidden"})", "forbidden (base URL: " + svc.URL() + ")", true},
      {400, R"({"code":401,"message":"invalid api key"})", "invalid api key", true},
      {200, R"({"code":5,"message":""})", "", true},
      {502, "<html>\n<body>Bad Gateway</body>\n</html>\n",
       "invalid response (status 502): <html>\n<body>Bad Gateway</body>\n</html>\n", false},
      {200, "", "invalid response (status 200): ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    Reply reply;
    reply.status = c.status;
    reply.body = c.body;
    reply.contentType = c.apiError ? "application/json" : "text/html";
    // The case's index makes its path, "/s0", "/s1" and so on, so each case has a reply of its
    // own.
    svc.On("GET", "/s" + std::to_string(&c - cases), reply);
    try {
      client.Get("/s" + std::to_string(&c - cases));
      ADD_FAILURE() << "no error";
    } catch (const APIError& e) {
      EXPECT_TRUE(c.apiError);
      EXPECT_EQ(std::string(e.what()), c.want);
      EXPECT_EQ(e.Message, c.want);
      // Tests the HTTP status, so the case with status 400 and code 401, which has no data, is not
      // checked here.
      if (c.status == 401) {
        EXPECT_EQ(e.Code, 401);
        EXPECT_EQ(e.Data, R"({"k":1})");
      }
    } catch (const Error& e) {
      EXPECT_FALSE(c.apiError);
      EXPECT_EQ(std::string(e.what()), c.want);
    }
  }

  // The reverse also holds: an envelope that reports no error is a success even when the status is
  // 500.
  Reply ok = Reply::Envelope(R"("fine")");
  ok.status = 500;
  svc.On("GET", "/ok", ok);
  EXPECT_EQ(client.Get("/ok").Data, R"("fine")");
}

TEST_F(ClientTest, CompressedRepliesAreDecoded) {
  // The fake service compresses JSON for a client that accepts it; the payload arrives intact.
  std::string data = "[" + std::string(5000, '1') + "]";
  svc.On("GET", "/big", Reply::Envelope(data));
  EXPECT_EQ(client.Get("/big").Data, data);
  // Without this header the service would have replied uncompressed, and the check above would
  // prove nothing about decoding.
  EXPECT_NE(svc.Last().Header("accept-encoding"), "");
}

TEST_F(ClientTest, URLsThatCannotBeFormedSendNothing) {
  struct Case {
    std::string base;
    std::string want;
  } cases[] = {
      {svc.URL() + "/a\x01z", "parse \"" + svc.URL() + "/a\\x01z/p\": invalid control character in URL"},
      {"http://127.0.0.1 x:1", "parse \"http://127.0.0.1 x:1/p\": invalid character \" \" in host name"},
      {"http://127.0.0.1:8o", "parse \"http://127.0.0.1:8o/p\": invalid port \":8o\" after host"},
      {svc.URL() + "/%zz", "parse \"" + svc.URL() + "/%zz/p\": invalid URL escape \"%zz\""},
      {"://x", "parse \"://x/p\": missing protocol scheme"},
      // Characters that print as nothing or break a line, and invalid UTF-8, show escaped.
      {svc.URL() + "/\xE2\x80\xA8\xED\xA0\x80%zz",
       "parse \"" + svc.URL() + "/\\u2028\\xed\\xa0\\x80%zz/p\": invalid URL escape \"%zz\""},
  };
  for (const auto& c : cases) {
    Client bad = New(c.base, "k");
    EXPECT_EQ(ErrorOf([&] { bad.Get("/p"); }), c.want);
    EXPECT_EQ(ErrorOf([&] { bad.PostJSON("/p", "{}"); }), c.want);
  }
  EXPECT_TRUE(svc.Requests().empty());
}

// Unlike "://x", these bases pass as URLs and fail only when sent, hence the prefix. In
// "localhost:8080" the text before the colon is taken for the scheme.
TEST_F(ClientTest, MissingOrForeignSchemeFailsAtSending) {
  EXPECT_EQ(ErrorOf([&] { New("127.0.0.1", "k").Get("/p"); }), "request failed: unsupported protocol scheme \"\"");
  EXPECT_EQ(ErrorOf([&] { New("localhost:8080", "k").Get("/p"); }),
            "request failed: unsupported protocol scheme \"localhost\"");
  EXPECT_EQ(ErrorOf([&] { New("ftp://127.0.0.1", "k").Get("/p"); }), "request failed: unsupported protocol scheme \"ftp\"");
  // The scheme is not case-sensitive.
  svc.On("GET", "/p", Reply::Envelope("2"));
  std::string upper = svc.URL();
  upper.replace(0, 4, "HTTP");
  EXPECT_EQ(New(upper, "k").Get("/p").Data, "2");
}

TEST_F(ClientTest, HeaderValuesThatWouldSplitTheRequestAreRefused) {
  svc.Offer("GET", "/p", Reply::Envelope("1"));
  // The line break would end the Authorization line and start a header of its own. The error names
  // the header but not its value, which keeps the key out of messages.
  Client evil = New(svc.URL(), "k\r\nX-Injected: 1");
  EXPECT_EQ(ErrorOf([&] { evil.Get("/p"); }), "request failed: invalid header field value for \"Authorization\"");
  // Trimming touches only the ends of a value, so a newline in the middle survives it and must be
  // caught here.
  SetEnv("VIDRUNE_SOURCE", "a\nb");
  EXPECT_EQ(ErrorOf([&] { client.Get("/p"); }), "request failed: invalid header field value for \"X-Vidrune-Source\"");
  EXPECT_TRUE(svc.Requests().empty());
}

TEST_F(ClientTest, NoResponseIsARequestFailureWithoutTheURL) {
  std::string url;
  {
    // Destroyed at the end of the block, which leaves a URL that nobody answers.
    FakeService gone;
    url = gone.URL();
  }
  std::string err = ErrorOf([&] { New(url, "k").Get("/api/quarvine/models", {{"a", "b"}}); });
  EXPECT_EQ(err.rfind("request failed: ", 0), 0u) << err;
  EXPECT_EQ(err.find("http://"), std::string::npos) << err;
  EXPECT_EQ(err.find("/api/quarvine"), std::string::npos) << err;
}

TEST_F(ClientTest, TlsCertificatesAreVerified) {
  FakeService tls(FakeService::Scheme::Https);
  tls.On("GET", "/p", Reply::Envelope(R"({"tls":true})"));
  Client c = New(tls.URL(), "k");
  std::string err = ErrorOf([&] { c.Get("/p"); });
  EXPECT_EQ(err.rfind("request failed: ", 0), 0u) << err;
  EXPECT_NE(err.find("certificate"), std::string::npos) << err;

  // Trusting the service's own certificate makes the same request succeed.
  SetEnv("SSL_CERT_FILE", tls.CertFile());
  EXPECT_EQ(c.Get("/p").Data, R"({"tls":true})");
  EXPECT_EQ(tls.Last().Header("authorization"), "Bearer k");
}

TEST_F(ClientTest, RedirectsKeepTheKeyOnlyOnTheSameOrigin) {
  FakeService other;
  svc.On("GET", "/old", Reply::Redirect(302, "/api/new?x=1"));
  svc.On("GET", "/api/new", Reply::Envelope(R"("same")"));
  // A second service is a different origin, so the key must be dropped on the way there; the
  // provenance header is kept.
  svc.On("GET", "/away", Reply::Redirect(307, other.URL() + "/there"));
  other.On("GET", "/there", Reply::Envelope(R"("other")"));
  SetEnv("VIDRUNE_SOURCE", "agent");

  EXPECT_EQ(client.Get("/old").Data, R"("same")");
  EXPECT_EQ(svc.Last().path, "/api/new");
  EXPECT_EQ(svc.Last().Header("authorization"), "Bearer sk-test");

  EXPECT_EQ(client.Get("/away").Data, R"("other")");
  EXPECT_FALSE(other.Last().HasHeader("authorization"));
  EXPECT_EQ(other.Last().Header("x-vidrune-source"), "agent");
}

TEST_F(ClientTest, RedirectsNeverLeaveHttpsForHttp) {
  FakeService tls(FakeService::Scheme::Https);
  // The handshake has to succeed first, or the request would fail on the certificate and never see
  // the redirect.
  SetEnv("SSL_CERT_FILE", tls.CertFile());
  tls.On("GET", "/p", Reply::Redirect(302, svc.URL() + "/plain"));
  svc.Offer("GET", "/plain", Reply::Envelope("1"));
  EXPECT_EQ(ErrorOf([&] { New(tls.URL(), "k").Get("/p"); }),
            "request failed: refused to follow a redirect away from https");
  EXPECT_TRUE(svc.Requests().empty());
}

TEST_F(ClientTest, RedirectLoopsStop) {
  svc.On("GET", "/loop", Reply::Redirect(302, "/loop"));
  std::string err = ErrorOf([&] { client.Get("/loop"); });
  EXPECT_EQ(err.rfind("request failed: ", 0), 0u) << err;
  // The first request plus ten followed redirects; the next redirect is refused.
  EXPECT_EQ(svc.Requests().size(), 11u);
}

// Each target is scripted for one method only, so a redirect followed with the wrong method would
// not get the expected reply. Last() is the request after the redirect: its body is gone after the
// 303 and sent again in full after the 307.
TEST_F(ClientTest, PostRedirectedWith303BecomesGetAnd307StaysPost) {
  svc.On("POST", "/a", Reply::Redirect(303, "/b"));
  svc.On("GET", "/b", Reply::Envelope("3"));
  svc.On("POST", "/c", Reply::Redirect(307, "/d"));
  svc.On("POST", "/d", Reply::Envelope("7"));
  EXPECT_EQ(client.PostJSON("/a", "{\"x\":1}").Data, "3");
  EXPECT_EQ(svc.Last().body, "");
  EXPECT_EQ(client.PostJSON("/c", "{\"x\":1}").Data, "7");
  EXPECT_EQ(svc.Last().body, "{\"x\":1}");
}

TEST_F(ClientTest, TimeOutsAndBrokenBodies) {
  client.timeout = std::chrono::milliseconds(200);
  Reply slowHeaders = Reply::Envelope("1");
  slowHeaders.delay = std::chrono::seconds(10);
  Reply slowBody = Reply::Envelope("1");
  slowBody.bodyDelay = std::chrono::seconds(10);
  Reply cut = Reply::Envelope(R"({"a":1})");
  // Promises 50 bytes more than are sent, so the body ends too early.
  cut.contentLength = static_cast<long long>(cut.body.size()) + 50;
  svc.On("GET", "/slow-headers", slowHeaders);
  svc.On("GET", "/slow-body", slowBody);
  svc.On("GET", "/cut", cut);
  Reply garbled;
  garbled.body = "this is not gzip";
  garbled.contentType = "text/plain";
  garbled.headers = {{"Content-Encoding", "gzip"}};
  svc.On("GET", "/garbled", garbled);

  // The same 200 ms limit gives different errors: here no headers have come yet, in the next call
  // they have and the body is late.
  std::string err = ErrorOf([&] { client.Get("/slow-headers"); });
  EXPECT_EQ(err.rfind("request failed: ", 0), 0u) << err;
  err = ErrorOf([&] { client.Get("/slow-body"); });
  EXPECT_EQ(err.rfind("failed to read response: ", 0), 0u) << err;
  for (const char* path : {"/cut", "/garbled"}) {
    err = ErrorOf([&] { client.Get(path); });
    EXPECT_EQ(err.rfind("failed to read response: ", 0), 0u) << err;
  }

  // One request's own time-out wins over the client's.
  client.timeout = std::chrono::seconds(120);
  const auto start = std::chrono::steady_clock::now();
  err = ErrorOf([&] { client.Get("/slow-headers", {}, std::chrono::milliseconds(200)); });
  // If the client's 120 seconds applied, the reply would arrive after its 10-second delay and
  // there would be no error. The 5-second bound leaves slack for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(err.rfind("request failed: ", 0), 0u) << err;
}

}  // namespace
}  // namespace vidrune::client
