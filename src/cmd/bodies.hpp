#pragma once
// Every JSON request body the commands send is encoded here, so the escaping each one needs is
// stated in one place. Both forms are compact with object keys sorted, and both replace
// invalid UTF-8 in a flag value with U+FFFD instead of failing.
#include <string>

#include <nlohmann/json.hpp>

namespace vidrune::cmd::bodies {

// Nothing else escaped: image, breakdown, download and the data commands.
std::string Plain(const nlohmann::json& body);

// Also "<", ">", "&", U+2028 and U+2029 written as \u003c, \u003e, \u0026, \u2028, \u2029, as
// the usual web encoders do, so the body is safe wherever it is embedded: replicate and
// product_video (their prompts are free text that the service shows in pages).
std::string WebSafe(const nlohmann::json& body);

}  // namespace vidrune::cmd::bodies
