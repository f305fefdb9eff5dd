/*
 * Works out which certificate roots an exchange uses, whether the folder is tried before the
 * bundle, and whether a failed folder attempt may be repeated with both. No state is kept here:
 * what earlier attempts on a connection showed comes in as PlanTrust's folderFailed.
 */
#include "client/trust.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "output/output.hpp"

namespace vidrune::client {

TrustPlan PlanTrust(const Context& ctx, const TrustRoots& system, bool openssl, bool https, bool folderFailed) {
  TrustPlan plan;
  plan.roots = system;
  if (std::string file = ctx.Env("SSL_CERT_FILE"); !file.empty()) plan.roots.file = file;
  // A ':' list, as OpenSSL reads it; empty entries are dropped.
  const std::string list = ctx.Env("SSL_CERT_DIR");
  std::string dirs;
  for (std::string_view rest = list; !rest.empty();) {
    const std::string_view dir = rest.substr(0, rest.find(':'));
    // The last entry has no ':' after it, so the min keeps the extra 1 from running past the end.
    // "/a::/b" yields "/a", "" and "/b", and is kept as "/a:/b".
    rest.remove_prefix(std::min(rest.size(), dir.size() + 1));
    if (!dir.empty()) dirs += (dirs.empty() ? "" : ":") + std::string(dir);
  }
  if (!dirs.empty()) plan.roots.dir = dirs;
  plan.folderFirst = openssl && https && !folderFailed && !plan.roots.dir.empty() && plan.roots.file == system.file;
  return plan;
}

CurlBuild BuiltWith(const CurlApi& api) {
  CurlBuild b;
  const curl_version_info_data* info = api.version_info(CURLVERSION_NOW);
  if (!info) return b;
  b.openssl = info->ssl_version && std::string_view(info->ssl_version).starts_with("OpenSSL/");
  // An older libcurl returns a shorter struct without these two fields, so the age must be checked
  // before they are read.
  if (info->age >= CURLVERSION_SEVENTH) {
    if (info->cainfo) b.roots.file = info->cainfo;
    if (info->capath) b.roots.dir = info->capath;
  }
  return b;
}

std::string UnusableTrustFile(const std::string& file) {
  // A path that stat can't reach is let through here with no message; stat follows links, so a
  // link to a regular file passes.
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return "";
  return "trust file " + output::Quote(file) + " is not a regular file";
}

bool AskAgainWithBundle(CURLcode rc, bool answered, bool uploadFailed, std::string_view method) {
  bool unverified = rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE;
  bool repeatable = !answered || method == "GET";
  return unverified && repeatable && !uploadFailed;
}

}  // namespace vidrune::client
