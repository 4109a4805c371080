// Long texts an import has read and writes later, kept in a nameless temporary file instead
// of memory. The AI-chat importers park each long text of a conversation as soon as its
// element is read and fetch it back only while that conversation is filed, so an export of
// many long pastes holds one of them in memory at a time. The file is gone once the last
// parked text's handle is.
#pragma once

#include "pemrik_core/error.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace pemrik_core::filing::spool {

class Spool;

// One parked text: where it lies in its spool.
struct Parked {
  std::shared_ptr<Spool> spool;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;

  Result<std::string> fetch() const;
};

class Spool : public std::enable_shared_from_this<Spool> {
public:
  // A spool in the system's temporary folder, its file already unlinked.
  static Result<std::shared_ptr<Spool>> make();
  ~Spool();
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  Result<Parked> park(std::string_view text);
  Result<std::string> fetch(std::uint64_t offset, std::uint64_t size) const;

private:
  explicit Spool(int fd) : fd_(fd) {}
  int fd_;
  std::mutex lock_;
  std::uint64_t end_ = 0;
};

}  // namespace pemrik_core::filing::spool
