#pragma once
// How the sandbox sends a reply's body: compressed with gzip when the client takes it, as a web
// service sends JSON.
#include <string>
#include <string_view>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace vidrune::sandbox {

// Whether an Accept-Encoding value takes gzip: the token (any case) without a q of zero.
bool AcceptsGzip(std::string_view acceptEncoding);

// `data` in the gzip format.
std::string Gzip(std::string_view data);

// Sends the body of `res` as it is, or gzipped when the client takes gzip and the body is long
// enough to gain from it. Either way the library's own compression is bypassed: it chooses
// brotli at its slowest setting, which costs 10-30 ms on a reply of a few kilobytes.
void EncodeReply(const httplib::Request& req, httplib::Response& res);

}  // namespace vidrune::sandbox
