// Reads the kernel's table of mounts (/proc/self/mountinfo): which file system is mounted
// where, and from what. The drive lock finds an attached encrypted image here, as the
// gocryptfs mount whose source is the image's folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pemrik_lock::mountinfo {

struct Mount {
  std::string mount_point;  // octal escapes such as \040 undone
  std::string type;         // "fuse.gocryptfs", "ext4", ...
  std::string source;       // octal escapes undone
  bool operator==(const Mount&) const = default;
};

// Every well-formed line of the table, in its order; a line that doesn't have the fields of
// a mount is passed over.
std::vector<Mount> parse(std::string_view text);

// The table of this process's mounts, or absent when it can't be read.
std::optional<std::string> read_table();

// A field with its octal escapes (a backslash and three octal digits) turned back into bytes.
std::string unescape(std::string_view field);

}  // namespace pemrik_lock::mountinfo
