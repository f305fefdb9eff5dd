// Multipart upload of local files with form fields, and the social-link test.
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <random>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "build_config.hpp"
#include "client/client.hpp"
#include "output/output.hpp"
#include "platform/localfile.hpp"
#include "platform/text.hpp"

namespace vidrune::client {

namespace {

std::string randomBoundary() {
  std::array<unsigned char, 30> bytes{};
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<size_t>(n);
  }
  if (got < bytes.size()) {
    // Kernels without getrandom: the library's non-deterministic source.
    std::random_device rd;
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0xF];
  }
  return out;
}

using TypeMap = std::unordered_map<std::string, std::string>;

// /etc/mime.types: a media type, then the extensions (without dot) that map to it; "#" starts
// a comment. A later line wins over an earlier one for the same extension.
TypeMap loadSystemTypes() {
  TypeMap types;
  std::ifstream in("/etc/mime.types");
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
      if (i > start) fields.emplace_back(line, start, i - start);
    }
    if (fields.size() < 2 || fields[0][0] == '#') continue;
    for (size_t f = 1; f < fields.size(); ++f) {
      if (fields[f][0] == '#') break;
      types["." + text::AsciiLower(fields[f])] = fields[0];
    }
  }
  return types;
}

const TypeMap& builtinTypes() {
  static const TypeMap types = {
      // images
      {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".jfif", "image/jpeg"}, {".pjp", "image/jpeg"},
      {".pjpeg", "image/jpeg"}, {".png", "image/png"}, {".gif", "image/gif"}, {".webp", "image/webp"},
      {".avif", "image/avif"}, {".apng", "image/apng"}, {".bmp", "image/bmp"}, {".tif", "image/tiff"},
      {".tiff", "image/tiff"}, {".svg", "image/svg+xml"}, {".ico", "image/vnd.microsoft.icon"},
      // documents
      {".pdf", "application/pdf"}, {".txt", "text/plain"}, {".csv", "text/csv"}, {".htm", "text/html"},
      {".html", "text/html"}, {".css", "text/css"}, {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".json", "application/json"}, {".xml", "application/xml"}, {".zip", "application/zip"},
      {".gz", "application/gzip"}, {".rtf", "application/rtf"}, {".doc", "application/msword"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".xls", "application/vnd.ms-excel"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".ppt", "application/vnd.ms-powerpoint"},
      {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {".wasm", "application/wasm"},
      // audio
      {".mp3", "audio/mpeg"}, {".wav", "audio/wav"}, {".ogg", "audio/ogg"}, {".oga", "audio/ogg"},
      {".opus", "audio/opus"}, {".m4a", "audio/mp4"}, {".aac", "audio/aac"}, {".flac", "audio/flac"},
      {".weba", "audio/webm"}, {".mid", "audio/midi"}, {".midi", "audio/midi"},
      // video
      {".mp4", "video/mp4"}, {".m4v", "video/mp4"}, {".mov", "video/quicktime"}, {".webm", "video/webm"},
      {".avi", "video/x-msvideo"}, {".mkv", "video/x-matroska"}, {".mpeg", "video/mpeg"},
      {".mpg", "video/mpeg"}, {".ogv", "video/ogg"}, {".3gp", "video/3gpp"}, {".3g2", "video/3gpp2"},
      {".ts", "video/mp2t"},
  };
  return types;
}

std::string mediaType(const std::string& ext) {
  if (ext.empty()) return "application/octet-stream";
  // Read on first need only: most runs never upload a file.
  static const TypeMap system = loadSystemTypes();
  const std::string key = text::AsciiLower(ext);
  if (auto it = system.find(key); it != system.end()) return it->second;
  if (auto it = builtinTypes().find(key); it != builtinTypes().end()) return it->second;
  return "application/octet-stream";
}

// The last element of a path: trailing slashes ignored, "." for an empty path, "/" for a path
// of slashes only.
std::string baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// From the last "." of the last element to the end; "" when that element has none.
std::string extension(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (c == '/') break;
    if (c == '.') return std::string(path.substr(i - 1));
  }
  return "";
}

std::string escapeQuotes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

class MultipartWriter {
 public:
  explicit MultipartWriter(std::string boundary) : boundary_(std::move(boundary)) {}

  // Starts a part with the given header lines (already in header-name order).
  void BeginPart(std::initializer_list<std::pair<std::string_view, std::string_view>> headers) {
    body_ += started_ ? "\r\n--" : "--";
    body_ += boundary_;
    body_ += "\r\n";
    started_ = true;
    for (const auto& [name, value] : headers) {
      body_ += name;
      body_ += ": ";
      body_ += value;
      body_ += "\r\n";
    }
    body_ += "\r\n";
  }
  void Write(std::string_view bytes) { body_ += bytes; }
  std::string& Body() { return body_; }
  void Field(const std::string& name, const std::string& value) {
    const std::string disposition = "form-data; name=\"" + escapeQuotes(name) + "\"";
    BeginPart({{"Content-Disposition", disposition}});
    Write(value);
  }
  std::string Close() {
    body_ += "\r\n--";
    body_ += boundary_;
    body_ += "--\r\n";
    return std::move(body_);
  }

 private:
  std::string boundary_;
  std::string body_;
  bool started_ = false;
};

}  // namespace

std::string FileMediaType(const std::string& path) { return mediaType(extension(path)); }

std::pair<std::string, std::string> MultipartFormMulti(const Fields& fields, const MultiFields& multiFields,
                                                       const Files& files) {
  const std::string boundary = randomBoundary();
  MultipartWriter w(boundary);
  for (const auto& [name, value] : fields) w.Field(name, value);
  for (const auto& [name, values] : multiFields)
    for (const auto& value : values) w.Field(name, value);
  for (const auto& [name, paths] : files) {
    for (const auto& path : paths) {
      std::string error;
      const int fd = localfile::OpenRead(path, error);
      if (fd < 0) throw Error(fmt::format("open file {}: {}", output::Quote(path), error));
      const std::string disposition = fmt::format("form-data; name=\"{}\"; filename=\"{}\"", name, baseName(path));
      w.BeginPart({{"Content-Disposition", disposition}, {"Content-Type", mediaType(extension(path))}});
      // Read straight into the body: a failure drops the whole body anyway.
      error = localfile::ReadAndClose(fd, path, w.Body());
      if (!error.empty()) throw Error(fmt::format("copy file {}: {}", output::Quote(path), error));
    }
  }
  return {w.Close(), "multipart/form-data; boundary=" + boundary};
}

APIResponse Client::PostMultipartMulti(const std::string& path, const Fields& fields, const MultiFields& multiFields,
                                       const Files& files) const {
  auto [body, contentType] = MultipartFormMulti(fields, multiFields, files);
  HttpRequest req;
  req.method = "POST";
  req.url = BaseURL + path;
  req.headers.emplace_back("Content-Type", std::move(contentType));
  req.body = std::move(body);
  return do_(std::move(req));
}

bool IsSocialURL(const std::string& link) {
  for (const char* domain : build::kSocialDomains)
    if (link.find(domain) != std::string::npos) return true;
  return false;
}

}  // namespace vidrune::client
