/*
 * Pins down the table of task types: lookup by name or by command, the request path and id names,
 * which statuses are final, and the texts built from the table. The expected lists are spelled out
 * in order, so adding, renaming or moving a type means changing them too.
 */
#include "task/types.hpp"

#include <gtest/gtest.h>

namespace vidrune::task {
namespace {

// Names must match exactly: a capital, a trailing space or an empty name finds nothing. The type
// image is found among All but not among Listed.
TEST(TaskTypes, LookUpByExactNameAmongTheTypesAUseAccepts) {
  struct Case {
    const char* name;
    Among among;
    const char* found;  // nullptr: none
  } cases[] = {
      {"replicate", Among::All, "replicate"},  {"image", Among::All, "image"},      {"image", Among::Listed, nullptr},
      {"download", Among::Listed, "download"}, {"Image", Among::All, nullptr},      {"", Among::All, nullptr},
      {"project", Among::All, nullptr},        {"breakdown ", Among::All, nullptr},
  };
  for (const auto& c : cases) {
    const Type* t = Find(c.name, c.among);
    if (!c.found) {
      EXPECT_EQ(t, nullptr) << c.name;
      continue;
    }
    // ASSERT ends the test here, because the next line reads through the pointer.
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_EQ(t->name, c.found);
  }
  // The command is a separate key: product_video leads to the type product, while product itself
  // is no command.
  ASSERT_NE(ByCommand("product_video"), nullptr);
  EXPECT_EQ(ByCommand("product_video")->name, "product");
  EXPECT_EQ(ByCommand("product"), nullptr);
}

TEST(TaskTypes, HowEachIsAskedForAndRead) {
  // Find gets no second argument here and must still reach image, which Listed leaves out.
  const Type& image = *Find("image");
  EXPECT_EQ(image.path, "/api/quarvine/image");
  EXPECT_EQ(image.idParam, "id");
  EXPECT_FALSE(image.sendsType);
  EXPECT_EQ(image.idMember, "id");
  for (const char* name : {"replicate", "product", "breakdown", "download"}) {
    const Type& t = *Find(name);
    EXPECT_EQ(t.path, "/api/quarvine/task") << name;
    EXPECT_EQ(t.idParam, "taskId") << name;
    EXPECT_TRUE(t.sendsType) << name;
    EXPECT_EQ(t.idMember, "taskId") << name;
  }
}

TEST(TaskTypes, FinalStatuses) {
  for (const Type& t : kTypes) {
    for (const char* s : {"completed", "failed", "cancelled"}) EXPECT_TRUE(t.Final(s)) << t.name << " " << s;
    // The comparison is exact, so neither Completed with a capital nor an empty status is final.
    for (const char* s : {"processing", "pending", "", "Completed"}) EXPECT_FALSE(t.Final(s)) << t.name << " " << s;
  }
  // A record of a type the table does not know (a cache edited by hand) ends like any.
  EXPECT_TRUE(Final("project", "cancelled"));
  EXPECT_FALSE(Final("project", "processing"));
}

TEST(TaskTypes, TextsThatListThem) {
  EXPECT_EQ(Alternatives(Among::All), "replicate | product | breakdown | download | image");
  EXPECT_EQ(Alternatives(Among::Listed), "replicate | product | breakdown | download");
  EXPECT_EQ(Names(Among::Listed), (std::vector<std::string>{"replicate", "product", "breakdown", "download"}));
  EXPECT_EQ(HelpLines(Among::All),
            "  replicate  - Replicate video task\n"
            "  product    - Product video task\n"
            "  breakdown  - Video breakdown / analysis task\n"
            "  download   - TikTok/Douyin video download task\n"
            "  image      - Image generation task\n");
  // Listed drops image and has its own wording, in the plural. Both texts pad the names so that
  // the dashes line up.
  EXPECT_EQ(HelpLines(Among::Listed),
            "  replicate  - Replicate tasks (reference video + product image)\n"
            "  product    - Product video tasks (images only)\n"
            "  breakdown  - Video breakdown / analysis tasks\n"
            "  download   - TikTok/Douyin video download tasks\n");
}

}  // namespace
}  // namespace vidrune::task
