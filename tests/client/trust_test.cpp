/*
 * Checks the two decisions behind verifying a server with the system's trust roots. PlanTrust
 * settles which bundle and folder to use and whether to try the folder alone first;
 * AskAgainWithBundle then tells, from how an attempt ended, whether to send the request again with
 * the bundle. Both get plain values, so no server is needed.
 */
#include "client/trust.hpp"

#include <gtest/gtest.h>

namespace vidrune::client {
namespace {

TEST(PlanTrust, FolderFirstOnlyWhenTheSystemBundleWouldBeRead) {
  const TrustRoots system{"/sys/bundle.pem", "/sys/certs"};
  struct Case {
    const char* what;
    std::string certFile, certDir;  // SSL_CERT_FILE, SSL_CERT_DIR
    TrustRoots systemRoots;
    bool openssl, https, folderFailed;
    TrustRoots roots;
    // Depends on the bundle's path, not on who named it: /sys/bundle.pem set through SSL_CERT_FILE
    // still gives true, /my.pem gives false.
    bool folderFirst;
  };
  // clang-format off
  const Case cases[] = {
      {"the system's roots over https", "", "", system, true, true, false, system, true},
      {"plain http verifies nothing", "", "", system, true, false, false, system, false},
      {"another TLS library", "", "", system, false, true, false, system, false},
      {"the folder already failed on this connection", "", "", system, true, true, true, system, false},
      {"no folder", "", "", {"/sys/bundle.pem", ""}, true, true, false, {"/sys/bundle.pem", ""}, false},
      {"another bundle is always read", "/my.pem", "", system, true, true, false, {"/my.pem", "/sys/certs"}, false},
      {"the system's bundle named again", "/sys/bundle.pem", "", system, true, true, false, system, true},
      {"a list of folders, as OpenSSL reads it", "", "/a:/b", system, true, true, false,
       {"/sys/bundle.pem", "/a:/b"}, true},
      {"empty entries dropped", "", ":/b::/c:", system, true, true, false, {"/sys/bundle.pem", "/b:/c"}, true},
      {"only empty entries keep the system's", "", "::", system, true, true, false, system, true},
      {"a folder where the system has none", "", "/d", {"/sys/bundle.pem", ""}, true, true, false,
       {"/sys/bundle.pem", "/d"}, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    Context ctx;
    // Both keys are present in every case, so an empty value must count as unset for the system's
    // path to stay.
    ctx.env["SSL_CERT_FILE"] = c.certFile;
    ctx.env["SSL_CERT_DIR"] = c.certDir;
    TrustPlan plan = PlanTrust(ctx, c.systemRoots, c.openssl, c.https, c.folderFailed);
    EXPECT_EQ(plan.roots.file, c.roots.file) << c.what;
    EXPECT_EQ(plan.roots.dir, c.roots.dir) << c.what;
    EXPECT_EQ(plan.folderFirst, c.folderFirst) << c.what;
  }
}

// Asking again sends the request a second time: only when the first never reached a server or
// was a GET.
TEST(AskAgainWithBundle, OnlyWhenUnverifiedAndRepeatable) {
  struct Case {
    CURLcode rc;
    // Either flag alone rules out repeating a POST; a GET that was already answered may still be
    // repeated.
    bool answered, uploadFailed;
    const char* method;
    bool want;
  };
  // An unreadable bundle counts as unverified, like a rejected certificate. A failed connect does
  // not, even for a GET, since other roots would not change it.
  const Case cases[] = {
      {CURLE_PEER_FAILED_VERIFICATION, false, false, "POST", true},
      {CURLE_SSL_CACERT_BADFILE, false, false, "POST", true},
      {CURLE_PEER_FAILED_VERIFICATION, true, false, "GET", true},
      {CURLE_PEER_FAILED_VERIFICATION, true, false, "POST", false},
      {CURLE_PEER_FAILED_VERIFICATION, false, true, "POST", false},
      {CURLE_COULDNT_CONNECT, false, false, "GET", false},
      {CURLE_OK, true, false, "GET", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AskAgainWithBundle(c.rc, c.answered, c.uploadFailed, c.method), c.want)
        << c.rc << " answered=" << c.answered << " uploadFailed=" << c.uploadFailed << " " << c.method;
}

}  // namespace
}  // namespace vidrune::client
