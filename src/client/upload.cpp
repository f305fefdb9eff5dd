// Multipart upload of local files with form fields, and the social-link test.
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "build_config.hpp"
#include "client/client.hpp"
#include "output/output.hpp"
#include "platform/error.hpp"
#include "platform/localfile.hpp"
#include "platform/text.hpp"

namespace vidrune::client {

namespace {

// Draws 30 random bytes and writes each as two hex digits, so a boundary is 60 characters long,
// within the 70 that multipart allows, and needs no quoting in the Content-Type header.
std::string randomBoundary() {
  std::array<unsigned char, 30> bytes{};
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
    // A signal only means asking again; any other error leaves the loop with `got` short, which
    // selects the fallback below.
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    got += static_cast<size_t>(n);
  }
  if (got < bytes.size()) {
    // Kernels without getrandom: the library's non-deterministic source.
    std::random_device rd;
    // Overwrites the whole array, bytes already obtained included. Each call yields an unsigned
    // int, of which the low 8 bits are kept.
    for (auto& b : bytes) b = static_cast<unsigned char>(rd());
  }
  std::string out;
  for (unsigned char b : bytes) text::AppendHex(out, b, 2);
  return out;
}

using TypeMap = std::unordered_map<std::string, std::string>;

// /etc/mime.types: a media type, then the extensions (without dot) that map to it; "#" starts
// a comment. A later line wins over an earlier one for the same extension.
TypeMap loadSystemTypes() {
  // A file that can't be opened makes the first getline fail, so the result is then an empty map
  // and not an error.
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
      // The guard keeps empty fields out, for instance after trailing blanks; the [0] lookups
      // below rely on it.
      if (i > start) fields.emplace_back(line, start, i - start);
    }
    // The size test comes first because a blank line has no fields[0]. A type listed without
    // extensions is dropped here too.
    if (fields.size() < 2 || fields[0][0] == '#') continue;
    for (size_t f = 1; f < fields.size(); ++f) {
      if (fields[f][0] == '#') break;
      // Keys carry the dot and are lower case, as mediaType looks them up: "image/jpeg jpeg JPG"
      // stores ".jpeg" and ".jpg".
      types["." + text::AsciiLower(fields[f])] = fields[0];
    }
  }
  return types;
}

// The fallback for extensions the system's table doesn't list. Keys must be lower case with their
// leading dot, or mediaType will never find them.
const TypeMap& builtinTypes() {
  // clang-format off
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
  // clang-format on
  return types;
}

// Takes an extension with its dot, as extension() returns it. The system's table wins over the
// built-in one: ".PNG" becomes ".png", is looked up there, then in builtinTypes(), and ends as
// application/octet-stream if neither has it.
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
  // Without this case the cut after the last slash would give an empty name.
  if (path == "/") return "/";
  // "a/b/" has become "a/b" by now and gives "b"; a path with no slash is returned whole.
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// From the last "." of the last element to the end; "" when that element has none.
std::string extension(std::string_view path) {
  // `i` is one past the character looked at, so the unsigned counter can stop at 0 without
  // wrapping. "a.tar.gz" gives ".gz", ".profile" gives itself, and "dir.d/file" gives "" because
  // the scan stops at the slash.
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (c == '/') break;
    if (c == '.') return std::string(path.substr(i - 1));
  }
  return "";
}

// Puts a backslash before each quote and backslash, so that a quote inside a name doesn't end the
// quoted parameter: a"b becomes a\"b.
std::string escapeQuotes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// A file name as it goes in its part's header: CR and LF percent-encoded, so a name can never
// end the header line and add headers of its own. The rest, a double quote too, goes as it is.
std::string headerFileName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  return out;
}

// The body as a list of pieces: literal bytes (part headers, field values, small or unsized
// files) and regular files read in place while the body is sent.
class FileBackedBody final : public BodyStream {
 public:
  explicit FileBackedBody(std::string boundary) : boundary_(std::move(boundary)) {}
  // The pieces own their descriptors, so files are closed even when building the body is abandoned
  // by an exception. Literal pieces hold -1.
  ~FileBackedBody() override {
    for (const Piece& p : pieces_)
      if (p.fd >= 0) ::close(p.fd);
  }
  // A copy would hold the same descriptors and close them a second time.
  FileBackedBody(const FileBackedBody&) = delete;
  FileBackedBody& operator=(const FileBackedBody&) = delete;

  // Starts a part with the given header lines (already in header-name order).
  void BeginPart(std::initializer_list<std::pair<std::string_view, std::string_view>> headers) {
    std::string& b = tail();
    b += started_ ? "\r\n--" : "--";
    b += boundary_;
    b += "\r\n";
    started_ = true;
    for (const auto& [name, value] : headers) {
      b += name;
      b += ": ";
      b += value;
      b += "\r\n";
    }
    b += "\r\n";
  }
  void Write(std::string_view bytes) { tail() += bytes; }
  void Field(const std::string& name, const std::string& value) {
    const std::string disposition = "form-data; name=\"" + escapeQuotes(name) + "\"";
    BeginPart({{"Content-Disposition", disposition}});
    Write(value);
  }
  // Takes the open file. A regular file of known size is read while sending; anything else
  // (an empty file, a directory) is read now, as a failure there must still stop the request
  // before it starts.
  void File(int fd, const std::string& path, uint64_t maxBytes) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      Piece p;
      p.fd = fd;
      p.path = path;
      p.size = static_cast<uint64_t>(st.st_size);
      add(std::move(p));
      return;
    }
    std::string error = localfile::ReadAndClose(fd, path, tail(), maxBytes);
    if (!error.empty()) throw LocalError(fmt::format("copy file {}: {}", output::Quote(path), error));
  }
  void Close() {
    std::string& b = tail();
    b += "\r\n--";
    b += boundary_;
    b += "--\r\n";
    fixLastSize();
    Seek(0);
  }

  // Valid once Close has run.
  uint64_t Size() const override { return size_; }

  // Finds the piece holding `offset` by skipping those that end at or before it. With pieces of
  // 100, 5000 and 40 bytes, offset 100 lands on the second. An offset equal to the size is allowed
  // and makes Read return 0; a larger one is refused and leaves the position alone.
  bool Seek(uint64_t offset) override {
    if (offset > size_) return false;
    pos_ = offset;
    index_ = 0;
    while (index_ < pieces_.size() && pieces_[index_].start + pieces_[index_].size <= pos_) ++index_;
    return true;
  }

  // Fills `buf` across piece borders until it is full or the body ends. Returns the count, 0 at
  // the end, or -1 with `error` set; on -1 the bytes already copied in this call aren't reported.
  long long Read(char* buf, std::size_t n, std::string* error) override {
    std::size_t done = 0;
    while (done < n && index_ < pieces_.size()) {
      const Piece& p = pieces_[index_];
      const uint64_t at = pos_ - p.start;
      // The smaller of what the piece still holds and what the buffer still takes. At position
      // 5000 in a 5000-byte piece starting at 100, `at` is 4900 and 100 bytes remain.
      const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(p.size - at, n - done));
      if (p.fd < 0) {
        std::memcpy(buf + done, p.bytes.data() + at, want);
      } else {
        ssize_t got;
        do {
          // pread takes its offset from pos_ and not from the descriptor, so Seek needn't touch
          // the files.
          got = ::pread(p.fd, buf + done, want, static_cast<off_t>(at));
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
          *error = fmt::format("copy file {}: read {}: {}", output::Quote(p.path), p.path, ErrnoText(errno));
          return -1;
        }
        // End of file before the recorded size: the file shrank, and the promised length can't be
        // met.
        if (got == 0) return changed(p, error);
        // A short read is no error: the position advances and the loop asks for the rest of the
        // same piece.
        if (static_cast<std::size_t>(got) < want) {
          done += static_cast<std::size_t>(got);
          pos_ += static_cast<uint64_t>(got);
          continue;
        }
      }
      done += want;
      pos_ += want;
      if (pos_ == p.start + p.size) {
        // A file that grew would otherwise be sent cut short without anyone noticing.
        struct stat st {};
        if (p.fd >= 0 && (::fstat(p.fd, &st) != 0 || static_cast<uint64_t>(st.st_size) != p.size))
          return changed(p, error);
        ++index_;
      }
    }
    return static_cast<long long>(done);
  }

 private:
  // Pieces lie end to end: each start is the sum of the sizes before it. The size of a literal
  // piece is settled only by fixLastSize.
  struct Piece {
    std::string bytes;  // when fd < 0
    int fd = -1;
    std::string path;
    uint64_t start = 0;
    uint64_t size = 0;
  };

  // Returns -1 so that Read can hand the result straight on.
  static long long changed(const Piece& p, std::string* error) {
    *error = fmt::format("file {} changed size while it was being sent", output::Quote(p.path));
    return -1;
  }
  // The literal piece at the end, to append bytes to.
  std::string& tail() {
    // A file piece can't take bytes, so a new literal one follows it. size_ is exact at that
    // moment, because add has just counted the file.
    if (pieces_.empty() || pieces_.back().fd >= 0) {
      pieces_.emplace_back();
      pieces_.back().start = size_;
    }
    return pieces_.back().bytes;
  }
  void add(Piece p) {
    // Must run before size_ is read: the literal bytes in front of the file aren't in it yet.
    fixLastSize();
    p.start = size_;
    size_ += p.size;
    pieces_.push_back(std::move(p));
  }
  void fixLastSize() {
    if (!pieces_.empty() && pieces_.back().fd < 0) {
      Piece& last = pieces_.back();
      // Computed from the piece's start instead of added to size_, so running it twice counts
      // nothing twice.
      size_ = last.start + last.bytes.size();
      last.size = last.bytes.size();
    }
  }

  std::string boundary_;
  bool started_ = false;
  std::vector<Piece> pieces_;
  uint64_t size_ = 0;
  uint64_t pos_ = 0;
  std::size_t index_ = 0;
};

}  // namespace

std::string FileMediaType(const std::string& path) { return mediaType(extension(path)); }

MultipartBody MultipartStream(const Fields& fields, const MultiFields& multiFields, const Files& files,
                              const std::string& fixedBoundary, uint64_t maxBytes) {
  const std::string boundary = fixedBoundary.empty() ? randomBoundary() : fixedBoundary;
  auto w = std::make_shared<FileBackedBody>(boundary);
  for (const auto& [name, value] : fields) w->Field(name, value);
  for (const auto& [name, values] : multiFields)
    for (const auto& value : values) w->Field(name, value);
  for (const auto& [name, paths] : files) {
    for (const auto& path : paths) {
      std::string error;
      const int fd = localfile::OpenToSend(path, maxBytes, error);
      if (fd < 0) throw LocalError(fmt::format("open file {}: {}", output::Quote(path), error));
      const std::string disposition =
          fmt::format("form-data; name=\"{}\"; filename=\"{}\"", name, headerFileName(baseName(path)));
      try {
        w->BeginPart({{"Content-Disposition", disposition}, {"Content-Type", mediaType(extension(path))}});
      } catch (...) {
        ::close(fd);
        throw;
      }
      w->File(fd, path, maxBytes);
    }
  }
  w->Close();
  return {std::move(w), "multipart/form-data; boundary=" + boundary};
}

std::pair<std::string, std::string> MultipartFormMulti(const Fields& fields, const MultiFields& multiFields,
                                                       const Files& files, const std::string& boundary) {
  MultipartBody m = MultipartStream(fields, multiFields, files, boundary);
  std::string body(static_cast<std::size_t>(m.stream->Size()), '\0');
  std::string error;
  std::size_t done = 0;
  while (done < body.size()) {
    long long n = m.stream->Read(body.data() + done, body.size() - done, &error);
    if (n < 0) throw LocalError(error);
    if (n == 0) throw LocalError("internal error: multipart body shorter than its size");
    done += static_cast<std::size_t>(n);
  }
  return {std::move(body), std::move(m.contentType)};
}

APIResponse Client::PostMultipartMulti(const std::string& path, const Fields& fields, const MultiFields& multiFields,
                                       const Files& files) const {
  // With no `boundary` callback set, the empty string makes MultipartStream draw a random one.
  MultipartBody m = MultipartStream(fields, multiFields, files, boundary ? boundary() : std::string(),
                                    localfile::MaxSendBytes(*ctx_));
  HttpRequest req;
  req.method = "POST";
  req.url = BaseURL + path;
  req.headers.emplace_back("Content-Type", std::move(m.contentType));
  req.stream = std::move(m.stream);
  req.sent = uploadProgress;
  return do_(std::move(req));
}

// A case-sensitive substring test over the whole link; the URL isn't parsed, so scheme and
// subdomain make no difference.
bool IsSocialURL(const std::string& link) {
  for (const char* domain : build::kSocialDomains)
    if (link.find(domain) != std::string::npos) return true;
  return false;
}

}  // namespace vidrune::client
