/*
 * Turns a completed answer into a list of links with display names and media types. MediaOf reads
 * the videos array first and then tries the link member of each link type in the table, as it
 * isn't told the task's type. Each candidate passes through urlMember, which yields nullptr for
 * anything unusable, and add, which drops that nullptr.
 */
#include "task/media.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "task/types.hpp"

namespace vidrune::task {
namespace {

constexpr std::pair<std::string_view, std::string_view> kMimeTypes[] = {
    {"mp4", "video/mp4"},   {"mov", "video/quicktime"}, {"webm", "video/webm"}, {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"}, {"png", "image/png"},       {"webp", "image/webp"}, {"gif", "image/gif"},
};

// A member that is a non-empty string, or nullptr.
const std::string* urlMember(const nlohmann::json& obj, std::string_view key) {
  if (!obj.is_object()) return nullptr;
  const auto it = obj.find(key);
  if (it == obj.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return nullptr;
  // Points into the answer, so it is good only while the answer lives; add copies the text.
  return it->get_ptr<const std::string*>();
}

void add(std::vector<Media>& out, const std::string* url, std::string name) {
  if (url) out.push_back({*url, std::move(name), MimeTypeOf(*url)});
}

}  // namespace

std::string MimeTypeOf(const std::string& url) {
  std::string_view path = url;
  path = path.substr(0, path.find_first_of("?#"));
  if (const auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  // Query and directories are gone by now, so their dots don't count: "/a.b/clip.MP4?x=1.png"
  // gives "mp4", while "/a.b/clip" has no extension.
  const auto dot = path.rfind('.');
  std::string extension = dot == std::string_view::npos ? "" : std::string(path.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [ext, type] : kMimeTypes) {
    if (extension == ext) return std::string(type);
  }
  return "application/octet-stream";
}

std::vector<Media> MediaOf(const nlohmann::json& answer) {
  std::vector<Media> out;
  // The null default makes a missing status compare unequal to "completed"; a status that isn't a
  // string does so too.
  if (!answer.is_object() || answer.value("status", nlohmann::json()) != "completed") return out;
  if (const auto videos = answer.find("videos"); videos != answer.end() && videos->is_array()) {
    for (std::size_t i = 0; i < videos->size(); ++i) {
      // Numbered by place in the array: if the second video has no URL, the third is still "video
      // 3".
      add(out, urlMember((*videos)[i], "videoUrl"), fmt::format("video {}", i + 1));
      add(out, urlMember((*videos)[i], "coverUrl"), fmt::format("cover {}", i + 1));
    }
  }
  for (const Type& t : kTypes) {
    if (t.result == Result::Link) add(out, urlMember(answer, t.link), std::string(t.name));
  }
  return out;
}

}  // namespace vidrune::task
