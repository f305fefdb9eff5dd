/*
 * Checks how form fields and files become a multipart/form-data body, both as a string from
 * MultipartFormMulti and as a stream sent to a fake service. The tests write real files into a
 * folder of their own, send or build the form, then compare the parts or the exact bytes. Others
 * cover unreadable files, the size limit and files that change between being sized and being sent,
 * where the error text itself is compared. A last test covers the link check IsSocialURL.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/client.hpp"
#include "client_env.hpp"
#include "support/fake_service.hpp"
#include "support/multipart.hpp"

namespace vidrune::client {
namespace {

namespace fs = std::filesystem;
using vidrune::testing::FakeService;
using vidrune::testing::ParseMultipart;
using vidrune::testing::Reply;

// Fits generated boundaries only: the 60 lower-case hex digits are checked here, so a fixed one
// such as BOUNDARY would fail. A content type shorter than the prefix makes substr throw, which
// also fails the test.
std::string BoundaryOf(const std::string& contentType) {
  const std::string prefix = "multipart/form-data; boundary=";
  EXPECT_EQ(contentType.substr(0, prefix.size()), prefix);
  std::string b = contentType.substr(prefix.size());
  EXPECT_EQ(b.size(), 60u);
  EXPECT_EQ(b.find_first_not_of("0123456789abcdef"), std::string::npos) << b;
  return b;
}

// Both names go in as given, so a caller must pass the form expected on the wire, escapes
// included. An empty file name means a plain field.
std::string Disposition(const std::string& name, const std::string& file = "") {
  std::string d = "Content-Disposition: form-data; name=\"" + name + "\"";
  if (!file.empty()) d += "; filename=\"" + file + "\"";
  return d;
}

// The members are built in order, before SetUp runs: client takes its address from svc, so svc
// must stay declared above it.
class UploadTest : public CleanEnv {
 protected:
  void SetUp() override {
    CleanEnv::SetUp();
    // The process id keeps test processes that run at the same time out of each other's files.
    dir = fs::temp_directory_path() / ("vidrune-upload-" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::remove_all(dir);
    CleanEnv::TearDown();
  }
  // The stream is a temporary, closed at the end of its statement, so the content is on file
  // before the path is returned. A subfolder in the name must already exist; a failed open goes
  // unreported here.
  std::string File(const std::string& name, const std::string& content) {
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
  }
  fs::path dir;
  FakeService svc;
  Client client = New(svc.URL(), "sk-up");
};

TEST_F(UploadTest, SendsFieldsThenRepeatedFieldsThenFilesInOrder) {
  // The length is given because the data holds a zero byte: without it the string would end after
  // 8 of its 12 bytes. The line breaks and dashes resemble pieces of a delimiter and must survive.
  const std::string bin("\x89PNG\r\n\x1a\n\0\xff--", 12);
  const std::string a = File("a.PNG", bin);
  // The quote in this file name is expected unescaped on the wire, while the quote and backslash
  // in the field name below each gain a backslash.
  const std::string b = File("we\"ird.jpg", "second image");
  const std::string c = File("notes", "");
  svc.On("POST", "/api/quarvine/replicate", Reply::Envelope(R"({"taskId":7})"));

  APIResponse r = client.PostMultipartMulti("/api/quarvine/replicate",
                                            {{"url", "https://x.example/v.mp4"}, {"q\"u\\ote", ""}},
                                            {{"tag", {"one", "two,three"}}},
                                            {{"images", {a, b}}, {"extra", {c}}});
  EXPECT_EQ(r.Data, R"({"taskId":7})");

  auto req = svc.Last();
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/api/quarvine/replicate");
  EXPECT_EQ(req.rawQuery, "");
  EXPECT_EQ(req.Header("authorization"), "Bearer sk-up");
  auto parts = ParseMultipart(req.body, BoundaryOf(req.Header("content-type")));
  struct Want {
    std::vector<std::string> headers;
    std::string content;
  };
  // Single fields and file fields come in name order; repeated values keep their order.
  const std::vector<Want> want = {
      {{Disposition("q\\\"u\\\\ote")}, ""},
      {{Disposition("url")}, "https://x.example/v.mp4"},
      {{Disposition("tag")}, "one"},
      {{Disposition("tag")}, "two,three"},
      {{Disposition("extra", "notes"), "Content-Type: application/octet-stream"}, ""},
      {{Disposition("images", "a.PNG"), "Content-Type: image/png"}, bin},
      {{Disposition("images", "we\"ird.jpg"), "Content-Type: image/jpeg"}, "second image"},
  };
  // Stops the test on a mismatch, as the loop indexes parts by the size of want.
  ASSERT_EQ(parts.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(parts[i].headers, want[i].headers) << "part " << i;
    EXPECT_EQ(parts[i].content, want[i].content) << "part " << i;
  }
}

TEST_F(UploadTest, EmptyFormAndFreshBoundaries) {
  auto [body1, type1] = MultipartFormMulti({}, {}, {});
  auto [body2, type2] = MultipartFormMulti({}, {}, {});
  const std::string b1 = BoundaryOf(type1);
  // With no parts the closing delimiter still starts with a line break: 2 + 2 + 60 + 2 + 2 = 68
  // bytes in all.
  EXPECT_EQ(body1, "\r\n--" + b1 + "--\r\n");
  EXPECT_NE(b1, BoundaryOf(type2));
}

TEST_F(UploadTest, MediaTypeFromExtension) {
  // Case does not matter, a name that is nothing but .png still has an extension, and a trailing
  // dot leaves none, which falls back to octet-stream.
  struct Case {
    std::string name, type;
  } cases[] = {
      {"p.JPG", "image/jpeg"},        {"p.jpeg", "image/jpeg"},  {"p.PjP", "image/jpeg"},
      {"p.webp", "image/webp"},       {"p.tiff", "image/tiff"},  {"p.svg", "image/svg+xml"},
      {"p.ico", "image/vnd.microsoft.icon"}, {"clip.mp4", "video/mp4"},
      {"noext", "application/octet-stream"}, {"p.zzqx", "application/octet-stream"},
      {"dotted.d.", "application/octet-stream"}, {".png", "image/png"},
  };
  for (const auto& c : cases) {
    auto [body, type] = MultipartFormMulti({}, {}, {{"f", {File(c.name, "x")}}});
    auto parts = ParseMultipart(body, BoundaryOf(type));
    ASSERT_EQ(parts.size(), 1u) << c.name;
    EXPECT_EQ(parts[0].headers,
              (std::vector<std::string>{Disposition("f", c.name), "Content-Type: " + c.type}));
  }
  // The extension is taken from the last path element only.
  fs::create_directories(dir / "v1.png");
  auto [body, type] = MultipartFormMulti({}, {}, {{"f", {File("v1.png/raw", "x")}}});
  auto parts = ParseMultipart(body, BoundaryOf(type));
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].headers[1], "Content-Type: application/octet-stream");
}

TEST_F(UploadTest, FileFailuresSendNothing) {
  const std::string good = File("good.png", "ok");
  const std::string missing = (dir / "gone.png").string();
  // The message shows this path twice: quoted with escapes first, then raw, line break included.
  const std::string odd = (dir / "a\\b\n\"c.png").string();
  // A folder can be opened but not read, so its error says copy where the others say open.
  const std::string folder = (dir / "folder.png").string();
  fs::create_directories(folder);
  svc.Offer("POST", "/api/quarvine/image", Reply::Envelope("{}"));

  struct Case {
    std::string path, want;
  } cases[] = {
      {missing, "open file \"" + missing + "\": open " + missing + ": no such file or directory"},
      {odd, "open file \"" + dir.string() + "/a\\\\b\\n\\\"c.png\": open " + odd + ": no such file or directory"},
      {folder, "copy file \"" + folder + "\": read " + folder + ": is a directory"},
      {good + "/x", "open file \"" + good + "/x\": open " + good + "/x: not a directory"},
  };
  for (const auto& c : cases) {
    // The good file comes first, so the failure is met with one usable file already in the form,
    // and still nothing may be sent.
    EXPECT_EQ(ErrorOf([&] {
                client.PostMultipartMulti("/api/quarvine/image", {{"prompt", "p"}}, {}, {{"images", {good, c.path}}});
              }),
              c.want);
  }
  if (::geteuid() != 0) {  // root reads anything
    // Mode 0 stops reading, not removal, which depends on the folder's permissions, so TearDown
    // can still delete it.
    const std::string locked = File("locked.png", "x");
    ::chmod(locked.c_str(), 0);
    EXPECT_EQ(ErrorOf([&] { MultipartFormMulti({}, {}, {{"f", {locked}}}); }),
              "open file \"" + locked + "\": open " + locked + ": permission denied");
  }
  EXPECT_TRUE(svc.Requests().empty());
}

TEST_F(UploadTest, WireBytesWithFixedBoundary) {
  // Larger than libcurl's upload buffer, so the file goes out in several reads.
  std::string big(300'000, '\0');
  // The i / 7 term stretches the pattern's period to 896 bytes. No power of two is a multiple of
  // that, so a block of such a size sent twice or skipped shows up.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  const std::string a = File("a.png", big);
  const std::string e = File("empty.txt", "");
  const std::string b = File("b.mp4", "clip");
  svc.On("POST", "/api/quarvine/image", Reply::Envelope("{}"));
  // Replaces the random boundary, without which the exact bytes could not be written down.
  client.boundary = [] { return std::string("BOUNDARY"); };

  client.PostMultipartMulti("/api/quarvine/image", {{"prompt", "p\r\n"}}, {{"tag", {"x", ""}}},
                            {{"images", {a, e}}, {"clip", {b}}});
  // Each delimiter but the first brings its own line break, so the one ending the prompt's value
  // is followed by a second. An empty value or file leaves nothing between its blank line and the
  // next delimiter.
  const std::string want =
      "--BOUNDARY\r\nContent-Disposition: form-data; name=\"prompt\"\r\n\r\np\r\n"
      "\r\n--BOUNDARY\r\nContent-Disposition: form-data; name=\"tag\"\r\n\r\nx"
      "\r\n--BOUNDARY\r\nContent-Disposition: form-data; name=\"tag\"\r\n\r\n"
      "\r\n--BOUNDARY\r\nContent-Disposition: form-data; name=\"clip\"; filename=\"b.mp4\"\r\n"
      "Content-Type: video/mp4\r\n\r\nclip"
      "\r\n--BOUNDARY\r\nContent-Disposition: form-data; name=\"images\"; filename=\"a.png\"\r\n"
      "Content-Type: image/png\r\n\r\n" + big +
      "\r\n--BOUNDARY\r\nContent-Disposition: form-data; name=\"images\"; filename=\"empty.txt\"\r\n"
      "Content-Type: text/plain\r\n\r\n"
      "\r\n--BOUNDARY--\r\n";
  auto req = svc.Last();
  EXPECT_EQ(req.Header("content-type"), "multipart/form-data; boundary=BOUNDARY");
  EXPECT_EQ(req.Header("content-length"), std::to_string(want.size()));
  // Compared as a bool so that a failure prints two sizes instead of 300,000 binary bytes twice.
  EXPECT_TRUE(req.body == want) << "body differs (" << req.body.size() << " vs " << want.size() << " bytes)";
  // The string form must give the same bytes as the streamed one.
  EXPECT_EQ(MultipartFormMulti({{"prompt", "p\r\n"}}, {{"tag", {"x", ""}}}, {{"images", {a, e}}, {"clip", {b}}},
                               "BOUNDARY")
                .first,
            want);
}

// A file name is the user's, but it must not reach the wire as header lines of its own.
TEST_F(UploadTest, LineBreaksInAFileNameCannotAddHeaders) {
  // The media type is written with a dash because a slash would make the rest of the name a path
  // in another folder.
  const std::string evil = File("a\"b\r\nContent-Type: text-evil\r\nX: y.png", "img");
  const std::string body =
      MultipartFormMulti({}, {}, {{"images", {evil}}}, "BOUNDARY").first;
  EXPECT_EQ(body,
            "--BOUNDARY\r\nContent-Disposition: form-data; name=\"images\"; "
            "filename=\"a\"b%0D%0AContent-Type: text-evil%0D%0AX: y.png\"\r\n"
            "Content-Type: image/png\r\n\r\nimg\r\n--BOUNDARY--\r\n");
}

// The upload limit holds for the bytes read, not for the size a file announces: /proc files
// say 0 and never end, and a file may grow while it is read.
TEST_F(UploadTest, TheLimitHoldsForWhatIsReadNotWhatTheSizeSays) {
  const std::string endless = "/proc/self/pagemap";  // size 0, endless to read
  // Skipped where there is no such file. The announced 0 passes the first check, so the error
  // comes from the copy, once more than 1 << 20 = 1048576 bytes are read.
  if (fs::exists(endless)) {
    EXPECT_EQ(ErrorOf([&] { MultipartStream({}, {}, {{"images", {endless}}}, "B", 1 << 20); }),
              "copy file \"" + endless + "\": " + endless +
                  " has more than the 1048576 bytes a file may have (VIDRUNE_MAX_UPLOAD_BYTES)");
  }
  const std::string small = File("small.png", "1234");
  // The limit is inclusive: 4 bytes pass a limit of 4, and under 3 the announced size is enough to
  // refuse the file at opening.
  EXPECT_NO_THROW(MultipartStream({}, {}, {{"images", {small}}}, "B", 4));
  EXPECT_EQ(ErrorOf([&] { MultipartStream({}, {}, {{"images", {small}}}, "B", 3); }),
            "open file \"" + small + "\": " + small +
                " is 4 bytes, more than the 3 a file may have (VIDRUNE_MAX_UPLOAD_BYTES)");
}

TEST_F(UploadTest, FileChangingSizeWhileSentFailsTheRequest) {
  const std::string content(200'000, 'z');
  svc.Offer("POST", "/api/quarvine/image", Reply::Envelope("{}"));
  struct Case {
    const char* name;
    size_t newSize;
  } cases[] = {{"shrunk.png", 1000}, {"grown.png", 300'000}};
  // Growth has to fail too, although the 200,000 bytes first counted could all be read.
  for (const auto& c : cases) {
    const std::string path = File(c.name, content);
    // The stream is built apart from the request because PostMultipartMulti does both in one call,
    // leaving no moment to resize the file.
    MultipartBody m = MultipartStream({}, {}, {{"f", {path}}});
    fs::resize_file(path, c.newSize);  // after it was sized, before it is read
    HttpRequest req;
    req.method = "POST";
    req.url = svc.URL() + "/api/quarvine/image";
    req.headers.emplace_back("Content-Type", m.contentType);
    req.stream = m.stream;
    EXPECT_EQ(ErrorOf([&] { client.do_(req); }),
              "request failed: file \"" + path + "\" changed size while it was being sent")
        << c.name;
  }
}

// The link is searched as text, not parsed: a sentence naming tiktok.com matches, an upper-case
// host does not.
TEST(IsSocialURL, PlainCaseSensitiveSubstring) {
  struct Case {
    std::string link;
    bool want;
  } cases[] = {
      {"https://www.tiktok.com/@shop/video/7350000000000000001", true},
      {"https://v.douyin.com/iRNBho6u/", true},
      {"vm.tiktok.com/ZMabc/", true},
      {"see notes about tiktok.com somewhere", true},
      {"https://cdn.example.com/clip.mp4", false},
      {"https://WWW.TIKTOK.COM/@shop/video/1", false},
      {"https://tiktok.co/x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSocialURL(c.link), c.want) << c.link;
}

}  // namespace
}  // namespace vidrune::client
