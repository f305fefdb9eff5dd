// A loopback server for the side-by-side benchmarks: it answers vidrune and its peers (curl,
// jq) with the same bytes. Replies are made in memory once, so the server's own cost does not
// vary between runs.
//   bench_server --port 0 [--big MB]... [--tls CERT KEY]
//     serves (HTTPS with --tls); first line "listening on http[s]://127.0.0.1:PORT"
// Routes: GET /api/quarvine/models (a small catalogue), GET /big<MB>/api/quarvine/models (an
// envelope whose data is about MB megabytes of product rows), POST /api/quarvine/product_video
// (reads and discards the upload, then accepts it).
#include <httplib.h>

#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace {

std::string bigReply(size_t megabytes) {
  std::string data = "[";
  const size_t target = megabytes << 20;
  for (size_t i = 0; data.size() < target; ++i) {
    if (i) data += ',';
    data += "{\"productId\":" + std::to_string(1729382256910270000ULL + i) +
            ",\"title\":\"Portable blender \\u2014 6 blades, USB-C, 380 ml #" + std::to_string(i) +
            "\",\"price\":" + std::to_string(i % 100) + ".99,\"soldCount\":" + std::to_string(i * 37 % 100000) +
            ",\"gmv\":" + std::to_string(i * 1234.5) + ",\"tags\":[\"home\",\"kitchen\",\"gift\"],\"shop\":{\"id\":" +
            std::to_string(7000000000000000000ULL + i % 977) + ",\"name\":\"Shop \\u00e9 " + std::to_string(i % 977) +
            "\",\"rating\":4.8},\"cover\":\"https://cdn.example.test/p/" + std::to_string(i) + ".jpg\"}";
  }
  data += "]";
  return "{\"code\":0,\"message\":\"ok\",\"data\":" + data + "}";
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  std::string certFile, keyFile;
  std::map<std::string, std::string> replies;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--port" && i + 1 < argc) {
      port = std::stoi(argv[++i]);
    } else if (a == "--big" && i + 1 < argc) {
      std::string mb = argv[++i];
      replies["/big" + mb + "/api/quarvine/models"] = bigReply(std::stoul(mb));
    } else if (a == "--tls" && i + 2 < argc) {
      certFile = argv[++i];
      keyFile = argv[++i];
    } else {
      std::cerr << "usage: bench_server [--port N] [--big MB]... [--tls CERT KEY]\n";
      return 2;
    }
  }
  replies["/api/quarvine/models"] =
      R"({"code":0,"message":"ok","data":{"userTier":"paid","remainingCredits":1000,"socialDownloadSurcharge":10,)"
      R"("models":[{"value":"grok_imagine","durationType":"fixed","prices":[{"duration":6,"credits":30}]}]}})";

  // One research command's reply (creator list).
  replies["/api/quarvine/korvane/creator/list"] =
      R"({"code":0,"message":"ok","data":{"list":[{"id":"7201","nickname":"shop_a","followers":12400,)"
      R"("region":"US"}],"total":1,"page":1}})";

  bool tls = !certFile.empty();
  std::unique_ptr<httplib::Server> serverPtr;
  if (tls)
    serverPtr = std::make_unique<httplib::SSLServer>(certFile.c_str(), keyFile.c_str());
  else
    serverPtr = std::make_unique<httplib::Server>();
  if (!serverPtr->is_valid()) {
    std::cerr << "Error: cannot set up the server\n";
    return 1;
  }
  httplib::Server& server = *serverPtr;
  // Without it a reply written in pieces waits for the client's delayed acknowledgement.
  server.set_tcp_nodelay(true);
  for (const auto& [path, body] : replies) {
    const std::string* reply = &body;
    // Not a JSON media type: the server library would otherwise compress every reply on the
    // fly, and the rows would time its compressor instead of the clients.
    server.Get(path, [reply](const httplib::Request&, httplib::Response& res) {
      res.set_content(*reply, "application/octet-stream");
    });
  }
  server.Post("/api/quarvine/product_video",
              [](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
                // The whole body is read and counted, never kept; a form must be read part by part.
                size_t bytes = 0;
                const auto count = [&](const char*, size_t n) {
                  bytes += n;
                  return true;
                };
                if (req.is_multipart_form_data()) {
                  read([](const httplib::MultipartFormData&) { return true; }, count);
                } else {
                  read(count);
                }
                res.set_content(R"({"code":0,"message":"ok","data":{"taskId":1,"status":"pending","bytes":)" +
                                    std::to_string(bytes) + "}}",
                                "application/json");
              });
  server.set_payload_max_length(8ULL << 30);

  int bound = port == 0 ? server.bind_to_any_port("127.0.0.1") : (server.bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound < 0) {
    std::cerr << "Error: cannot listen on 127.0.0.1:" << port << "\n";
    return 1;
  }
  // SIGINT/SIGTERM are taken by one waiting thread, which stops the server cleanly.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.stop();
  });
  stopper.detach();
  std::printf("listening on %s://127.0.0.1:%d\n", tls ? "https" : "http", bound);
  std::fflush(stdout);
  server.listen_after_bind();
  return 0;
}
