/*
 * Checks the exact text shown for a file's or folder's details and for an original handed out by
 * path and link. Some tests run tools::stat on the fixture drive and render its result or check
 * its error; the others fill the structs by hand to reach cases such as missing fields and long
 * labels.
 */
#include "pemrik_core/render/details.hpp"

#include "pemrik_core/render/original.hpp"
#include "pemrik_core/tools/stat.hpp"
#include "tool_drive_fixture.hpp"

#include <gtest/gtest.h>

namespace pemrik_core::render {
namespace {

using testing::drive_path;

class DetailsTest : public testing::ToolDriveTest {};

TEST_F(DetailsTest, FileAndFolderDetailsAsAnAppReadsThem) {
  const auto file = tools::stat(drive(), app(), drive_path("/Work/Projects/PLAN.md"));
  ASSERT_TRUE(file) << file.error().message();
  EXPECT_EQ(stat(*file),
            "/work/projects/plan.md\n"
            "  kind      file\n"
            "  vault     Work\n"
            "  service   projects\n"
            "  account   plan.md\n"
            "  size      55 B\n"
            "  modified  2024-05-10T12:00:00+00:00\n"
            "  type      text/markdown\n"
            "  text      original\n"
            "  tags      [\"Travel plans\",3]\n"
            "  title     Plan\n");
  const auto folder = tools::stat(drive(), app(), drive_path("/work/projects"));
  ASSERT_TRUE(folder);
  // The modified row is built from the result itself, so this checks how the time is shown, not
  // which time it is.
  EXPECT_EQ(stat(*folder),
            "/work/projects\n"
            "  kind      folder\n"
            "  vault     Work\n"
            "  service   projects\n"
            "  items     2\n"
            "  modified  " +
                *folder->modified + "\n");
}

TEST_F(DetailsTest, HiddenItemsReadExactlyLikeMissingOnes) {
  for (const auto* path : {"/work/projects/private/secret.md", "/work/projects/PRIVATE", "/personal/journal/2024-05.md",
                           "/work/projects/none.md"}) {
    // The error repeats the path as it was asked for, capitals included, whereas a successful
    // answer shows it in lower case.
    const auto result = tools::stat(drive(), app(), drive_path(path));
    ASSERT_FALSE(result) << path;
    EXPECT_EQ(result.error().message(), std::string("not found: ") + path);
  }
}

TEST(DetailsRendering, RowsAppearOnlyForPresentFields) {
  walk::Stat bare;
  // A default Stat has the root path and the folder kind; its unset fields give no rows, not empty
  // ones.
  EXPECT_EQ(stat(bare), "/\n  kind      folder\n");
  walk::Stat headers;
  headers.path = drive_path("/n.md");
  headers.kind = walk::Kind::File;
  // Values are JSON text: the quoted empty string shows as nothing after its padded label, and the
  // map loses its space. Labels are padded to ten characters, so the 15-character key overruns the
  // column and gets a single space.
  headers.headers = {{"a-very-long-key", "true"}, {"empty", "\"\""}, {"map", "{\"b\": 1}"}};
  EXPECT_EQ(stat(headers), "/n.md\n  kind      file\n  a-very-long-key true\n  empty     \n  map       {\"b\":1}\n");
}

TEST(OriginalRendering, LabelsLineUp) {
  const tools::Original handed{drive_path("/work/a b.pdf"), "/drive/work/a b.pdf", "file:///drive/work/a%20b.pdf",
                               "application/pdf", 1500};
  EXPECT_EQ(original(handed),
            "/work/a b.pdf\n"
            "  type      application/pdf\n"
            "  size      1.5 KB\n"
            "  file      /drive/work/a b.pdf\n"
            "  link      file:///drive/work/a%20b.pdf\n");
}

}  // namespace
}  // namespace pemrik_core::render
