// The zip package under Word, Excel, PowerPoint, OpenDocument, EPUB and iWork files on a
// drive: members read by name under a read budget (64 MiB a member, 256 MiB a document),
// relationships and their targets, and numbered parts such as slides and worksheets.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pemrik_core::extract::office {

// One entry of a relationships part: the Id, the last segment of the Type and the member
// name the Target resolves to.
struct Relationship {
  std::string id;
  std::string kind;
  std::string target;
};

inline constexpr std::uint64_t kPackageBudget = 268'435'456;

class Package {
public:
  // Opens document bytes the caller keeps alive for the package's lifetime.
  static std::expected<Package, std::string> open(std::string_view bytes);

  Package(Package&&) noexcept;
  Package& operator=(Package&&) noexcept;
  ~Package();

  // The member's bytes; nothing when absent or the budget is spent; an error message when it
  // exists but cannot be read.
  std::expected<std::optional<std::string>, std::string> part_bytes(std::string_view name);
  // The same, made valid UTF-8.
  std::expected<std::optional<std::string>, std::string> part(std::string_view name);

  std::vector<Relationship> relationships(std::string_view part_name);
  // Members "{prefix}{stem}{number}.xml" in number order.
  std::vector<std::string> numbered(std::string_view prefix, std::string_view stem) const;

  // Member names in the order of the zip's central directory.
  const std::vector<std::string>& names() const { return names_; }
  std::uint64_t bytes_read() const { return bytes_read_; }

private:
  struct Archive;
  Package() = default;
  std::optional<std::size_t> find(std::string_view name) const;

  std::unique_ptr<Archive> archive_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::size_t> exact_;
  std::unordered_map<std::string, std::size_t> folded_;
  std::uint64_t bytes_read_ = 0;
};

// The member name `target` stands for when written in a part of `folder`.
std::string resolve(std::string_view folder, std::string_view target);

}  // namespace pemrik_core::extract::office
