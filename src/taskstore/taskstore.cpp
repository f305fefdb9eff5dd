#include "taskstore/taskstore.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "output/output.hpp"
#include "platform/atomic_file.hpp"
#include "platform/error.hpp"
#include "platform/utf8.hpp"

namespace vidrune::taskstore {
namespace {

constexpr size_t kMaxRecords = 50;
constexpr int kCleanupDays = 7;
constexpr int kMaxNesting = 10000;  // deeper documents are refused, like other JSON readers do

// ---- errors -------------------------------------------------------------------------------

Error pathError(const char* op, const std::string& path, int e) {
  return Error(std::string(op) + " " + path + ": " + ErrnoText(e));
}

// ---- calendar ------------------------------------------------------------------------------

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t daysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

struct Civil {
  int64_t year;
  int month, day;
};

Civil civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

int daysIn(int month, int64_t year) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// The local zone's offset east of UTC at an instant.
int32_t localOffset(int64_t unixSeconds) {
  const time_t t = static_cast<time_t>(unixSeconds);
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return 0;
  return static_cast<int32_t>(tm.tm_gmtoff);
}

// The instant of a local wall-clock time given as seconds counted as if it were UTC. Inside a
// gap or an overlap of the zone the offset found for the nearby instant is used.
int64_t fromLocalWall(int64_t wall) {
  return wall - localOffset(wall - localOffset(wall));
}

// Current local time moved back by whole calendar days, keeping the clock time.
Timestamp localDaysBefore(TimePoint now, int days) {
  const Timestamp t = Timestamp::Local(now);
  const int64_t wall = t.Seconds + t.Offset;
  const int64_t day = floorDiv(wall, 86400);
  const int64_t secOfDay = wall - day * 86400;
  Timestamp out;
  out.Seconds = fromLocalWall((day - days) * 86400 + secOfDay);
  out.Nanos = t.Nanos;
  out.Offset = localOffset(out.Seconds);
  return out;
}

void appendDigits(std::string& out, int64_t v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) out.append(width - s.size(), '0');
  out += s;
}

// ---- reading the file ----------------------------------------------------------------------

struct Damaged {};

constexpr char32_t kReplacement = 0xFFFD;

// Folds a member name for the case-insensitive match of record keys: ASCII letters, and the
// few other letters whose case forms meet them (long s, Kelvin sign, dotted and dotless i).
std::string foldKey(std::string_view key) {
  std::string out;
  for (size_t i = 0; i < key.size();) {
    const unsigned char c = static_cast<unsigned char>(key[i]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      ++i;
      continue;
    }
    const std::string_view rest = key.substr(i);
    if (rest.starts_with("\xC5\xBF")) {  // U+017F
      out += 'S';
      i += 2;
    } else if (rest.starts_with("\xE2\x84\xAA")) {  // U+212A
      out += 'K';
      i += 3;
    } else if (rest.starts_with("\xC4\xB0") || rest.starts_with("\xC4\xB1")) {  // U+0130, U+0131
      out += 'I';
      i += 2;
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

// A strict reader of the cache file into records. Beyond the JSON grammar it applies the
// record's types: any misfit makes the whole file count as damaged, unknown members are
// skipped, null leaves a member as it was, and matching of member names ignores case.
// Invalid UTF-8 and unpaired surrogate escapes inside strings read as U+FFFD.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  std::vector<Task> document() {
    std::vector<Task> tasks;
    ws();
    if (peek() == 'n') {
      literal("null");
    } else {
      expect('[');
      enter();
      ws();
      if (peek() == ']') {
        ++i_;
      } else {
        for (;;) {
          ws();
          tasks.push_back(task());
          ws();
          if (peek() == ',') {
            ++i_;
            continue;
          }
          expect(']');
          break;
        }
      }
      --depth_;
    }
    ws();
    if (i_ != s_.size()) throw Damaged{};
    return tasks;
  }

 private:
  enum class Field { TaskID, Type, Command, Status, CreatedAt, Args, Unknown };

  static Field fieldOf(std::string_view key) {
    static const std::pair<const char*, Field> kFields[] = {
        {"TASKID", Field::TaskID}, {"TYPE", Field::Type},           {"COMMAND", Field::Command},
        {"STATUS", Field::Status}, {"CREATEDAT", Field::CreatedAt}, {"ARGS", Field::Args}};
    const std::string folded = foldKey(key);
    for (const auto& [name, field] : kFields)
      if (folded == name) return field;
    return Field::Unknown;
  }

  Task task() {
    Task t;
    if (peek() == 'n') {
      literal("null");
      return t;
    }
    expect('{');
    enter();
    ws();
    if (peek() == '}') {
      ++i_;
      --depth_;
      return t;
    }
    for (;;) {
      ws();
      const Field field = fieldOf(string());
      ws();
      expect(':');
      ws();
      member(t, field);
      ws();
      if (peek() == ',') {
        ++i_;
        continue;
      }
      expect('}');
      --depth_;
      return t;
    }
  }

  void member(Task& t, Field field) {
    if (field == Field::Unknown) {
      skipValue();
      return;
    }
    if (peek() == 'n') {
      literal("null");
      if (field == Field::Args) t.Args.clear();
      return;
    }
    switch (field) {
      case Field::TaskID: t.TaskID = integer(); break;
      case Field::Type: t.Type = stringValue(); break;
      case Field::Command: t.Command = stringValue(); break;
      case Field::Status: t.Status = stringValue(); break;
      case Field::CreatedAt: {
        auto ts = Timestamp::Parse(stringValue());
        if (!ts) throw Damaged{};
        t.CreatedAt = *ts;
        break;
      }
      case Field::Args: args(t.Args); break;
      case Field::Unknown: break;
    }
  }

  // Entries merge into what an earlier "args" member left; a null value reads as "".
  void args(std::map<std::string, std::string>& out) {
    expect('{');
    enter();
    ws();
    if (peek() == '}') {
      ++i_;
      --depth_;
      return;
    }
    for (;;) {
      ws();
      std::string key = string();
      ws();
      expect(':');
      ws();
      if (peek() == 'n') {
        literal("null");
        out[key] = "";
      } else {
        out[key] = stringValue();
      }
      ws();
      if (peek() == ',') {
        ++i_;
        continue;
      }
      expect('}');
      --depth_;
      return;
    }
  }

  std::string stringValue() {
    if (peek() != '"') throw Damaged{};
    return string();
  }

  int64_t integer() {
    const std::string_view tok = number();
    if (tok.find_first_of(".eE") != std::string_view::npos) throw Damaged{};
    const bool neg = tok[0] == '-';
    uint64_t v = 0;
    const uint64_t limit = neg ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
    for (char c : tok.substr(neg ? 1 : 0)) {
      const uint64_t d = static_cast<uint64_t>(c - '0');
      if (v > (limit - d) / 10) throw Damaged{};
      v = v * 10 + d;
    }
    return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  std::string_view number() {
    const size_t start = i_;
    if (peek() == '-') ++i_;
    if (peek() == '0') {
      ++i_;
    } else if (digit()) {
      while (digit()) ++i_;
    } else {
      throw Damaged{};
    }
    if (peek() == '.') {
      ++i_;
      if (!digit()) throw Damaged{};
      while (digit()) ++i_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++i_;
      if (peek() == '+' || peek() == '-') ++i_;
      if (!digit()) throw Damaged{};
      while (digit()) ++i_;
    }
    return s_.substr(start, i_ - start);
  }

  int hex4(size_t at) const {
    if (at + 4 > s_.size()) return -1;
    int v = 0;
    for (size_t k = at; k < at + 4; ++k) {
      const char c = s_[k];
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return -1;
      v = v * 16 + d;
    }
    return v;
  }

  std::string string() {
    expect('"');
    std::string out;
    for (;;) {
      if (i_ >= s_.size()) throw Damaged{};
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return out;
      }
      if (c < 0x20) throw Damaged{};
      if (c == '\\') {
        if (i_ + 1 >= s_.size()) throw Damaged{};
        const char e = s_[i_ + 1];
        i_ += 2;
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            const int r = hex4(i_);
            if (r < 0) throw Damaged{};
            i_ += 4;
            char32_t rune = static_cast<char32_t>(r);
            if (rune >= 0xD800 && rune < 0xE000) {
              // A high surrogate joins a following low one; anything else stands alone.
              const int low = (rune < 0xDC00 && i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u')
                                  ? hex4(i_ + 2)
                                  : -1;
              if (low >= 0xDC00 && low < 0xE000) {
                rune = 0x10000 + ((rune - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
                i_ += 6;
              } else {
                rune = kReplacement;
              }
            }
            utf8::Append(out, rune);
            break;
          }
          default: throw Damaged{};
        }
        continue;
      }
      if (c < 0x80) {
        out += static_cast<char>(c);
        ++i_;
        continue;
      }
      const utf8::Rune r = utf8::Decode(s_, i_);
      if (r.cp == utf8::kInvalid) {
        utf8::Append(out, kReplacement);
      } else {
        out.append(s_.substr(i_, r.size));
      }
      i_ += r.size;
    }
  }

  // Any value, checked for form only; nesting is walked without recursion.
  void skipValue() {
    std::vector<char> open;  // '{' or '['
    for (;;) {
      ws();
      const char c = peek();
      bool closed = true;  // a whole value has been read
      if (c == '{' || c == '[') {
        ++i_;
        enter();
        ws();
        if (peek() == (c == '{' ? '}' : ']')) {
          ++i_;
          --depth_;
        } else {
          open.push_back(c);
          if (c == '{') objectKey();
          closed = false;
        }
      } else if (c == '"') {
        string();
      } else if (c == 't') {
        literal("true");
      } else if (c == 'f') {
        literal("false");
      } else if (c == 'n') {
        literal("null");
      } else {
        number();
      }
      while (closed && !open.empty()) {
        ws();
        const char close = open.back() == '{' ? '}' : ']';
        if (peek() == ',') {
          ++i_;
          if (open.back() == '{') objectKey();
          break;
        }
        expect(close);
        --depth_;
        open.pop_back();
      }
      if (open.empty() && closed) return;
    }
  }

  void objectKey() {
    ws();
    string();
    ws();
    expect(':');
  }

  void enter() {
    if (++depth_ > kMaxNesting) throw Damaged{};
  }
  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  bool digit() const { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; }
  void expect(char c) {
    if (peek() != c || i_ >= s_.size()) throw Damaged{};
    ++i_;
  }
  void literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) throw Damaged{};
    i_ += word.size();
  }

  std::string_view s_;
  size_t i_ = 0;
  int depth_ = 0;
};

// ---- writing the file ----------------------------------------------------------------------

class FD {
 public:
  explicit FD(int fd = -1) : fd_(fd) {}
  ~FD() { reset(); }
  FD(const FD&) = delete;
  FD& operator=(const FD&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::string parentOf(const std::string& path) { return std::filesystem::path(path).parent_path().string(); }

// Creates the folder and any missing parents with mode 0700.
// Holds an exclusive advisory lock on the cache's lock file for one read-modify-write. Taking
// it is best effort: when the lock file cannot be made the change goes ahead unguarded, and
// save reports whatever keeps the folder from being written.
class Lock {
 public:
  explicit Lock(const std::string& path) {
    if (platform::MakeDirs(parentOf(path))) return;
    fd_.reset(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd_.get() < 0) return;
    while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }

 private:
  FD fd_;  // closing it releases the lock
};

std::string readFile(const std::string& path, bool& missing) {
  missing = false;
  FD fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) {
      missing = true;
      return {};
    }
    throw pathError("open", path, errno);
  }
  std::string data;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw pathError("read", path, errno);
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  return data;
}

}  // namespace

// ---- Timestamp -----------------------------------------------------------------------------

Timestamp Timestamp::Local(TimePoint t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  Timestamp out;
  out.Seconds = floorDiv(ns, 1000000000);
  out.Nanos = static_cast<int32_t>(ns - out.Seconds * 1000000000);
  out.Offset = localOffset(out.Seconds);
  return out;
}

std::optional<Timestamp> Timestamp::Parse(std::string_view s) {
  // 2006-01-02T15:04:05[.fraction](Z|±hh:mm)
  if (s.size() < 20) return std::nullopt;
  bool ok = true;
  const auto num = [&](size_t at, size_t len, int lo, int hi) {
    int v = 0;
    for (size_t k = at; k < at + len; ++k) {
      if (s[k] < '0' || s[k] > '9') {
        ok = false;
        return 0;
      }
      v = v * 10 + (s[k] - '0');
    }
    if (v < lo || v > hi) ok = false;
    return v;
  };
  const int year = num(0, 4, 0, 9999);
  const int month = num(5, 2, 1, 12);
  const int day = ok ? num(8, 2, 1, daysIn(month, year)) : 0;
  const int hour = num(11, 2, 0, 23);
  const int minute = num(14, 2, 0, 59);
  const int second = num(17, 2, 0, 59);
  if (!ok || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
  size_t i = 19;
  int32_t nanos = 0;
  if (i + 1 < s.size() && s[i] == '.' && s[i + 1] >= '0' && s[i + 1] <= '9') {
    ++i;
    int digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      if (digits < 9) {  // finer digits than nanoseconds are dropped
        nanos = nanos * 10 + (s[i] - '0');
        ++digits;
      }
      ++i;
    }
    for (; digits < 9; ++digits) nanos *= 10;
  }
  const std::string_view zone = s.substr(i);
  int32_t offset = 0;
  if (zone != "Z") {
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
    const int oh = num(i + 1, 2, 0, 23);
    const int om = num(i + 4, 2, 0, 59);
    if (!ok) return std::nullopt;
    offset = (oh * 60 + om) * 60 * (zone[0] == '-' ? -1 : 1);
  }
  Timestamp t;
  t.Seconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
  t.Nanos = nanos;
  t.Offset = offset;
  return t;
}

std::string Timestamp::Format() const {
  const int64_t wall = Seconds + Offset;
  const int64_t days = floorDiv(wall, 86400);
  const int64_t sod = wall - days * 86400;
  const Civil c = civilFromDays(days);
  if (c.year < 0 || c.year > 9999) throw Error("Time.MarshalJSON: year outside of range [0,9999]");
  std::string out;
  appendDigits(out, c.year, 4);
  out += '-';
  appendDigits(out, c.month, 2);
  out += '-';
  appendDigits(out, c.day, 2);
  out += 'T';
  appendDigits(out, sod / 3600, 2);
  out += ':';
  appendDigits(out, sod / 60 % 60, 2);
  out += ':';
  appendDigits(out, sod % 60, 2);
  if (Nanos != 0) {
    std::string frac;
    appendDigits(frac, Nanos, 9);
    frac.erase(frac.find_last_not_of('0') + 1);
    out += '.';
    out += frac;
  }
  if (Offset == 0) {
    out += 'Z';
  } else {
    int32_t minutes = Offset / 60;
    out += minutes < 0 ? '-' : '+';
    if (minutes < 0) minutes = -minutes;
    appendDigits(out, minutes / 60, 2);
    out += ':';
    appendDigits(out, minutes % 60, 2);
  }
  return out;
}

// ---- the store -----------------------------------------------------------------------------

std::string storePath(const Context& ctx) {
  const std::string home = ctx.Env("HOME");
  if (home.empty()) throw Error::Wrap("cannot find home directory", "$HOME is not defined");
  return (std::filesystem::path(home) / ".vidrune" / "tasks.json").lexically_normal().string();
}

std::optional<std::vector<Task>> decode(std::string_view text) {
  try {
    return Reader(text).document();
  } catch (const Damaged&) {
    return std::nullopt;
  }
}

std::string encode(const std::vector<Task>& tasks) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Task& t : tasks) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["taskId"] = t.TaskID;
    o["type"] = t.Type;
    o["command"] = t.Command;
    o["status"] = t.Status;
    o["createdAt"] = t.CreatedAt.Format();
    if (!t.Args.empty()) {
      nlohmann::ordered_json args = nlohmann::ordered_json::object();
      for (const auto& [k, v] : t.Args) args[k] = v;  // std::map: keys already sorted
      o["args"] = std::move(args);
    }
    list.push_back(std::move(o));
  }
  return output::Encode(list, /*escapeHTML=*/true);
}

std::vector<Task> load(const Context& ctx) {
  const std::string path = storePath(ctx);
  bool missing = false;
  const std::string data = readFile(path, missing);
  if (missing) return {};
  auto decoded = decode(data);
  if (!decoded) return {};  // a damaged cache counts as empty and is replaced at the next write
  std::vector<Task> tasks;
  tasks.reserve(decoded->size());
  for (Task& t : *decoded) {
    if (t.Type == "project") {  // records of older releases carried one type for all videos
      if (t.Command == "replicate") {
        t.Type = "replicate";
      } else if (t.Command == "product_video") {
        t.Type = "product";
      } else {
        continue;
      }
    }
    tasks.push_back(std::move(t));
  }
  return tasks;
}

void save(const Context& ctx, const std::vector<Task>& tasks) {
  // Replaced whole: readers never see half a file, and a crash leaves the previous one.
  if (auto e = platform::WriteFileAtomic(storePath(ctx), encode(tasks))) throw Error(e->Text());
}

std::vector<Task> cleanup(std::vector<Task> tasks, TimePoint now) {
  const Timestamp cutoff = localDaysBefore(now, kCleanupDays);
  std::vector<Task> kept;
  for (Task& t : tasks) {
    if (kept.size() >= kMaxRecords) break;
    const bool finished = t.Status == "completed" || t.Status == "failed";
    if (finished && t.CreatedAt.Before(cutoff)) continue;
    kept.push_back(std::move(t));
  }
  return kept;
}

void Add(const Context& ctx, int64_t taskId, const std::string& type, const std::string& command, const std::string& status,
         TimePoint createdAt, const Args& args) {
  const Lock lock(storePath(ctx));
  std::vector<Task> tasks = load(ctx);
  Task t;
  t.TaskID = taskId;
  t.Type = type;
  t.Command = command;
  t.Status = status;
  t.CreatedAt = Timestamp::Local(createdAt);
  t.Args = args;
  tasks.insert(tasks.begin(), std::move(t));
  save(ctx, cleanup(std::move(tasks), ctx.now()));
}

void UpdateStatus(const Context& ctx, int64_t taskId, const std::string& status) {
  const Lock lock(storePath(ctx));
  std::vector<Task> tasks = load(ctx);
  for (Task& t : tasks) {
    if (t.TaskID == taskId) {
      t.Status = status;
      break;
    }
  }
  save(ctx, tasks);
}

std::optional<Task> GetLatest(const Context& ctx) {
  // No lock: the file is only ever replaced whole, so a read sees one complete version.
  std::vector<Task> tasks = load(ctx);
  if (tasks.empty()) return std::nullopt;
  return std::move(tasks.front());
}

void SyncFromServer(const Context& ctx, const std::vector<Task>& given) {
  const Lock lock(storePath(ctx));
  std::vector<Task> tasks = load(ctx);
  std::unordered_map<int64_t, size_t> index;  // where an id repeats, the oldest record wins
  for (size_t i = 0; i < tasks.size(); ++i) index[tasks[i].TaskID] = i;
  for (const Task& g : given) {
    auto it = index.find(g.TaskID);
    if (it != index.end()) tasks[it->second].Status = g.Status;
  }
  save(ctx, tasks);
}

}  // namespace vidrune::taskstore
