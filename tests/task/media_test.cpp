/*
 * Checks how a task's JSON answer turns into a list of media and how the file name in a URL picks
 * the media type. Both tests run a table of cases through one function; media are flattened to
 * text first and compared in order, so a changed sequence fails too.
 */
#include "task/media.hpp"

#include <gtest/gtest.h>

namespace vidrune::task {
namespace {

using Json = nlohmann::json;

std::vector<std::string> described(const std::vector<Media>& media) {
  std::vector<std::string> out;
  for (const Media& m : media) out.push_back(m.name + " " + m.url + " " + m.mimeType);
  return out;
}

TEST(TaskMedia, ACompletedAnswerGivesEachVideoItsCoverAndTheOneLink) {
  // Only a completed object yields media. The third video has an empty URL and a numeric cover and
  // the fourth entry is a bare string, so neither adds anything, and originalVideoUrl does not
  // show up in the output.
  struct Case {
    const char* answer;
    std::vector<std::string> media;
  } cases[] = {
      {R"({"status":"completed","projectUrl":"https://p/1","videos":[
           {"videoUrl":"https://m/1-0.mp4","coverUrl":"https://m/1-0.jpg","originalVideoUrl":"https://m/o.mp4"},
           {"videoUrl":"https://m/1-1.MOV?sig=a.png#t"},
           {"videoUrl":"","coverUrl":7}, "https://m/not-an-object.mp4"]})",
       {"video 1 https://m/1-0.mp4 video/mp4", "cover 1 https://m/1-0.jpg image/jpeg",
        "video 2 https://m/1-1.MOV?sig=a.png#t video/quicktime"}},
      {R"({"status":"completed","id":3,"imageUrl":"https://m/3.png"})", {"image https://m/3.png image/png"}},
      {R"({"status":"completed","download":"https://d.example/get?id=9"})",
       {"download https://d.example/get?id=9 application/octet-stream"}},
      {R"({"status":"completed","imageUrl":""})", {}},
      {R"({"status":"enhancing","videos":[{"videoUrl":"https://m/1-0.mp4"}]})", {}},
      {R"({"status":"failed","imageUrl":"https://m/3.png"})", {}},
      {R"(["https://m/1-0.mp4"])", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(described(MediaOf(Json::parse(c.answer))), c.media) << c.answer;
}

// Query and fragment are cut off before the ending is read, and case does not count: a.JPEG?x=1
// gives image/jpeg. A dot in the host is no ending, so m.png/a falls back to
// application/octet-stream.
TEST(TaskMedia, TheMediaTypeComesFromTheFileName) {
  struct Case {
    const char* url;
    const char* type;
  } cases[] = {
      {"https://m/a.mp4", "video/mp4"},
      {"https://m/a.JPEG?x=1", "image/jpeg"},
      {"https://m/a.webp#f", "image/webp"},
      {"https://m.example/a", "application/octet-stream"},
      {"https://m.png/a", "application/octet-stream"},
      {"a.webm", "video/webm"},
  };
  for (const auto& c : cases) EXPECT_EQ(MimeTypeOf(c.url), c.type) << c.url;
}

}  // namespace
}  // namespace vidrune::task
