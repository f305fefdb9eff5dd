#include "config/config.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <set>

#include <gtest/gtest.h>

#include "platform/context.hpp"
#include "platform/error.hpp"
#include "support/harness.hpp"

namespace vidrune::config {
namespace {

using testing::TempHome;

class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx.env["HOME"] = home.str(); }
  TempHome home;
  Context ctx;
};

TEST_F(ConfigTest, LoadReadsKeysAndIgnoresTheRest) {
  struct Case {
    std::string file;
    std::string key, base;
  } cases[] = {
      {"api_key = \"k1\"\nbase_url = \"https://x\"\n", "k1", "https://x"},
      {"base_url = 'lit'\n", "", "lit"},
      {"other = 5\n[table]\napi_key = \"nested\"\n", "", ""},
      {"", "", ""},
      {"api_key = \"a\\\"b\\\\c\\u00e9\"\n", "a\"b\\c\xC3\xA9", ""},
  };
  for (const auto& c : cases) {
    home.Write(".vidrune/config.toml", c.file);
    Config got = Load(ctx);
    EXPECT_EQ(got.APIKey, c.key) << c.file;
    EXPECT_EQ(got.BaseURL, c.base) << c.file;
  }
}

TEST_F(ConfigTest, RequireCeilingIsOptionalAndKeptOnSave) {
  home.Write(".vidrune/config.toml", "api_key = \"k\"\nbase_url = \"\"\nrequire_ceiling = true\n");
  Config c = Load(ctx);
  EXPECT_TRUE(c.RequireCeiling);
  c.APIKey = "k2";
  Save(ctx, c);  // `config --api-key` must not drop the setting
  EXPECT_EQ(home.Read(".vidrune/config.toml"), "api_key = \"k2\"\nbase_url = \"\"\nrequire_ceiling = true\n");
  // Files without it read and write as before.
  Config plain;
  plain.APIKey = "a";
  plain.BaseURL = "b";
  EXPECT_EQ(Encode(plain), "api_key = \"a\"\nbase_url = \"b\"\n");
  home.Write(".vidrune/config.toml", "require_ceiling = \"yes\"\n");
  try {
    Load(ctx);
    ADD_FAILURE() << "a text value was accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.Text(), "failed to read config: require_ceiling: expected a boolean, found string");
  }
}

TEST_F(ConfigTest, LoadFailures) {
  // A control character where a key starts once tripped the reader's own self-check.
  const char* bad[] = {"api_key = 5\n", "api_key = \"unterminated\n", "= =\n", "base_url = [1]\n", "[\x7fther]\n"};
  for (const char* text : bad) {
    home.Write(".vidrune/config.toml", text);
    try {
      Load(ctx);
      ADD_FAILURE() << "no error for " << text;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("failed to read config: ", 0), 0u) << e.what();
    }
  }
  // A folder where the file should be is a read error too, not a crash.
  std::filesystem::remove(home.vidrune() / "config.toml");
  std::filesystem::create_directories(home.vidrune() / "config.toml");
  EXPECT_THROW(Load(ctx), Error);
}

TEST_F(ConfigTest, MissingFileAndMissingHome) {
  Config c = Load(ctx);
  EXPECT_EQ(c.APIKey, "");
  EXPECT_FALSE(std::filesystem::exists(home.vidrune()));

  try {
    Load(Context{});
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("cannot find home directory: ", 0), 0u);
  }
}

TEST_F(ConfigTest, SaveWritesTwoLinesPrivatelyAndRoundTrips) {
  home.Write(".vidrune/config.toml", "api_key = \"old\"\n", 0644);
  Config c{"k\"\\\n\x01" "\xFF", ""};
  Save(ctx, c);
  EXPECT_EQ(home.Read(".vidrune/config.toml"),
            "api_key = \"k\\\"\\\\\\n\\u0001\xEF\xBF\xBD\"\nbase_url = \"\"\n");
  struct stat st;
  ASSERT_EQ(::stat((home.vidrune() / "config.toml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  Config back = Load(ctx);
  EXPECT_EQ(back.APIKey, "k\"\\\n\x01\xEF\xBF\xBD");
  // No temporary files are left beside it.
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(home.vidrune())) (void)e, ++files;
  EXPECT_EQ(files, 1);
}

TEST_F(ConfigTest, SaveCreatesThePrivateFolder) {
  Save(ctx, Config{"key", "https://b"});
  struct stat st;
  ASSERT_EQ(::stat(home.vidrune().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(home.Read(".vidrune/config.toml"), "api_key = \"key\"\nbase_url = \"https://b\"\n");
}

TEST_F(ConfigTest, SaveFailsCleanlyWhenTheFolderIsAFile) {
  home.Write(".vidrune", "not a folder");
  try {
    Save(ctx, Config{"k", ""});
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("failed to create config dir: ", 0), 0u) << e.what();
  }
}

// The TOML reader makes and frees one table per key part recursively: a few dozen kilobytes of
// "a.a.a..." used to crash the program. Deep files are refused; dots anywhere else don't count.
TEST_F(ConfigTest, NestingThatWouldExhaustTheStackIsRefused) {
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string deep[] = {
      repeat("a.", 50000) + "b = 1\n",
      "[" + repeat("a.", 50000) + "b]\n",
      "[[" + repeat("a.", 300) + "b]]\n",
      "x = 1\n[t]\n" + repeat("\"q\".", 300) + "b = 1\n",
      "[" + repeat("a.", 200) + "b]\n" + repeat("c.", 100) + "d = 1\n",
      "x = " + repeat("{a.a.a.a = ", 70) + "1" + repeat("}", 70) + "\n",
  };
  for (const std::string& text : deep) {
    home.Write(".vidrune/config.toml", text);
    try {
      Load(ctx);
      ADD_FAILURE() << "no error for " << text.substr(0, 40);
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("nested deeper than 256 levels"), std::string::npos) << e.what();
    }
  }
  const std::string fine = "# " + repeat("a.", 5000) + "\n" +                               //
                           "api_key = \"" + repeat("k.", 5000) + "\"\n" +                   //
                           "base_url = '''\n" + repeat("u.", 5000) + "'''\n" +              //
                           "rates = [" + repeat("1.5, ", 1000) + "{x.y = {}}, {}, [[]]]\n" +  //
                           "[" + repeat("t.", 200) + "t]\n" + repeat("c.", 50) + "d = { e.f = 1, g = [{h.i = 2}] }\n";
  home.Write(".vidrune/config.toml", fine);
  Config got;
  ASSERT_NO_THROW(got = Load(ctx));
  EXPECT_EQ(got.APIKey, repeat("k.", 5000));
  EXPECT_EQ(got.BaseURL, repeat("u.", 5000));
}

// The TOML reader's test for non-ASCII whitespace is undefined behaviour for characters such as
// U+00A1 and U+0487; TOML allows such text only in strings and comments, and it is refused
// elsewhere before the reader sees it.
TEST_F(ConfigTest, NonASCIIOutsideStringsAndCommentsIsRefused) {
  for (const char* text : {"a\xC2\xA1 = 1\n", "api_key = \"k\"\xD2\x87\n", "x = 1\n[t\xC2\xA1]\n",
                           "x = [1,\n\xE3\x80\x80 2]\n",
                           "api_key =-7\"ample\xD2\x87" "et]\nast\"\n",  // no string starts after a value
                           "api_key = 1x[\"\xCE\x9A\"]\n"}) {                   // nor an array
    home.Write(".vidrune/config.toml", text);
    try {
      Load(ctx);
      ADD_FAILURE() << "no error for " << text;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(": non-ASCII character outside a string or comment"), std::string::npos)
          << e.what();
    }
  }
  // The reader trims whitespace after a backslash in a string with the same test.
  for (const char* text : {"api_key = \"\"\"a\\\n  \xC2\xA1" "b\"\"\"\n", "api_key = \"a\\ \xC2\xA1\"\n"}) {
    home.Write(".vidrune/config.toml", text);
    try {
      Load(ctx);
      ADD_FAILURE() << "no error for " << text;
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find(": non-ASCII character after a backslash in a string"), std::string::npos)
          << e.what();
    }
  }
  home.Write(".vidrune/config.toml",
             "\xEF\xBB\xBF# cl\xC3\xA9\napi_key = \"\\u00e9\xC3\xA9\" # \xC2\xA1\nbase_url = '\xD2\x87'\n");
  Config got;
  ASSERT_NO_THROW(got = Load(ctx));
  EXPECT_EQ(got.APIKey, "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(got.BaseURL, "\xD2\x87");
}

// A settings save killed at any moment leaves the file readable, holding the key of the last
// save that ran to its end or of a later one; a save that ends removes the killed ones' temporaries.
TEST_F(ConfigTest, SavesKilledAtRandomMomentsLeaveAReadableFile) {
  const auto save = [this](int n) {
    return [this, n] { Save(ctx, Config{"key-" + std::to_string(n) + std::string(64, 'k'), "https://b.example"}); };
  };
  testing::KillMoments moments(testing::ChildRunTime(save(0)));

  std::set<std::string> possible = {Load(ctx).APIKey};  // the calibration's key
  for (int n = 1; n <= 200; ++n) {
    const bool ended = moments.Run(save(n));
    const std::string key = "key-" + std::to_string(n) + std::string(64, 'k');
    if (ended) {
      possible = {key};
    } else {
      possible.insert(key);
    }
    Config c;
    ASSERT_NO_THROW(c = Load(ctx)) << "after save " << n;
    ASSERT_TRUE(possible.count(c.APIKey)) << "after save " << n << ": " << c.APIKey;
    EXPECT_EQ(c.BaseURL, "https://b.example");
    moments.CheckLeftovers(home.path() / ".vidrune", {"config.toml"}, ended, "save " + std::to_string(n));
  }
  moments.ExpectKillsLandedInsideTheWork();
}

}  // namespace
}  // namespace vidrune::config
