// A byte-stream reader over text held in memory that hands it out a few bytes at a time, for
// the tests and fuzz targets of the streaming readers (JSON exports, mboxes), so that every
// chunk boundary of a reader is crossed.
#pragma once

#include "pemrik_core/filing/archive.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace pemrik_core::testing {

class Trickle final : public filing::archive::Reader {
public:
  Trickle(std::string text, std::size_t step) : text_(std::move(text)), step_(step) {}
  Result<std::size_t> read(char* into, std::size_t size) override {
    const auto n = std::min({size, step_, text_.size() - at_});
    std::memcpy(into, text_.data() + at_, n);
    at_ += n;
    return n;
  }

private:
  std::string text_;
  std::size_t step_;
  std::size_t at_ = 0;
};

}  // namespace pemrik_core::testing
