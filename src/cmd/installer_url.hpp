#pragma once
// Which installer URLs `update` may download from.
#include <string>

namespace vidrune::cmd {

// The lower-case scheme of a URL ("" when there is no ":").
std::string urlScheme(const std::string& url);

// Throws Error unless the URL may carry an installer: https, or plain http to a loopback host
// (127.0.0.0/8, localhost, ::1) for local testing. Other schemes pass here; the download
// refuses them.
void checkInstallerURL(const std::string& url);

}  // namespace vidrune::cmd
