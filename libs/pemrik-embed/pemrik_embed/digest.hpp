// SHA-256 of model files, as they download and when a face model is checked before loading.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_embed {

// A running SHA-256.
class Sha256 {
public:
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  void update(std::string_view bytes);
  // The digest of everything given, as 64 lowercase hexadecimal digits; ends the run.
  std::string hex();

private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of a whole file, or none when it cannot be read.
std::optional<std::string> file_sha256(const std::filesystem::path& file);

}  // namespace pemrik_embed
