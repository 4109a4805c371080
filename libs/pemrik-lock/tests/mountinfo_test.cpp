// Reading the kernel's table of mounts.
#include "pemrik_lock/mountinfo.hpp"

#include <gtest/gtest.h>

namespace pemrik_lock::mountinfo {
namespace {

// The optional fields before the lone "-" vary in number (one, two and none here), so the type and
// source have to be found from that separator, not from a fixed position. A line with no
// separator, one that ends before its source, and an empty line are left out without failing the
// rest; the last line counts though no line end follows it.
TEST(MountTable, GivesEachMountsFolderTypeAndSource) {
  const std::string table =
      "22 1 252:1 / / rw,relatime shared:1 - ext4 /dev/vda rw\n"
      "50 32 0:44 / /home/ann/My\\040drive rw,nosuid,nodev,relatime shared:7 master:2 - fuse.gocryptfs "
      "/home/ann/My\\040drive.encrypted rw,user_id=1000,group_id=1000\n"
      "51 32 0:45 / /tmp/t\\011ab\\134x ro - fuse.gocryptfs /tmp/c_d ro\n"
      "a line that is no mount\n"
      "52 32 0:46 / /tmp/short rw - tmpfs\n"
      "\n"
      "53 32 0:47 / /mnt rw - tmpfs tmpfs rw";
  const std::vector<Mount> expected = {
      {"/", "ext4", "/dev/vda"},
      {"/home/ann/My drive", "fuse.gocryptfs", "/home/ann/My drive.encrypted"},
      {"/tmp/t\tab\\x", "fuse.gocryptfs", "/tmp/c_d"},
      {"/mnt", "tmpfs", "tmpfs"},
  };
  EXPECT_EQ(parse(table), expected);
  EXPECT_TRUE(parse("").empty());
}

TEST(MountTable, UndoesOctalEscapesOnly) {
  // An escape is a backslash and three octal digits that fit in a byte: \101 is 65, "A". Left as
  // they stand are \08 (8 is no octal digit), \04 at the end (one digit short) and \400 (256, past
  // a byte).
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},         {"a\\040b", "a b"},     {"\\134", "\\"},       {"a\\012b", "a\nb"},
      {"\\08", "\\08"},           {"trailing\\04", "trailing\\04"},              {"\\", "\\"},
      {"\\400", "\\400"},         {"\\101\\102", "AB"},
  };
  for (const auto& [field, expected] : cases) EXPECT_EQ(unescape(field), expected) << field;
}

TEST(MountTable, ThisProcessHasOne) {
  auto table = read_table();
  ASSERT_TRUE(table);
  EXPECT_FALSE(parse(*table).empty());
}

}  // namespace
}  // namespace pemrik_lock::mountinfo
