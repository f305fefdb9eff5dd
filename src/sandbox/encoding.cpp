#include "sandbox/encoding.hpp"

#include <zlib.h>

#include <memory>
#include <stdexcept>

#include <httplib.h>

#include "platform/text.hpp"

namespace vidrune::sandbox {

namespace {

// Shorter bodies go as they are: compressing them saves less than the header costs.
constexpr std::size_t kCompressFrom = 1024;

}  // namespace

bool AcceptsGzip(std::string_view acceptEncoding) {
  std::size_t from = 0;
  while (from <= acceptEncoding.size()) {
    std::size_t comma = acceptEncoding.find(',', from);
    if (comma == std::string_view::npos) comma = acceptEncoding.size();
    const std::string item = text::AsciiLower(text::TrimSpace(acceptEncoding.substr(from, comma - from)));
    from = comma + 1;
    const std::size_t semi = item.find(';');
    if (text::TrimSpace(item.substr(0, semi)) != "gzip") continue;
    if (semi == std::string::npos) return true;
    // "q=0", "q=0.0", "q=0.000": refused; any other weight takes it.
    std::string q = text::TrimSpace(item.substr(semi + 1));
    if (q.rfind("q=", 0) != 0) return true;
    q = q.substr(2);
    return q.find_first_not_of("0.") != std::string::npos || q.empty();
  }
  return false;
}

std::string Gzip(std::string_view data) {
  z_stream zs{};
  // 15 bits of window, plus 16 for the gzip wrapper.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("gzip: cannot start");
  }
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) throw std::runtime_error("gzip: cannot compress");
  return out;
}

void EncodeReply(const httplib::Request& req, httplib::Response& res) {
  if (res.body.empty()) return;
  auto body = std::make_shared<std::string>();
  body->swap(res.body);
  if (body->size() >= kCompressFrom && AcceptsGzip(req.get_header_value("Accept-Encoding"))) {
    *body = Gzip(*body);
    res.set_header("Content-Encoding", "gzip");
  }
  res.set_header("Vary", "Accept-Encoding");
  // The type goes with the provider; the one set with the body is dropped, not repeated.
  const std::string type = res.get_header_value("Content-Type");
  res.headers.erase("Content-Type");
  // A body given with its length is sent as it is.
  res.set_content_provider(body->size(), type, [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
    sink.write(body->data() + offset, length);
    return true;
  });
}

}  // namespace vidrune::sandbox
