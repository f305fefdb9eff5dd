#pragma once
// The media a finished task delivered, as links a program can hand on (the MCP server gives
// them to the host beside the answer itself).
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vidrune::task {

struct Media {
  std::string url;
  std::string name;      // "video 1", "cover 1", or the type that has one link: "image", "download"
  std::string mimeType;  // from the URL's extension; application/octet-stream for one not known
};

// The media of a completed answer: each video and its cover (`videos[].videoUrl`, `coverUrl`),
// then the one link of the types that have one (`imageUrl`, `download`). None from an answer
// that is not completed; empty and missing URLs are left out.
std::vector<Media> MediaOf(const nlohmann::json& answer);

// The media type of a URL's file: video/mp4, image/jpeg, image/png, ...
std::string MimeTypeOf(const std::string& url);

}  // namespace vidrune::task
