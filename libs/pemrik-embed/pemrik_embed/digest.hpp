// The program's one digest code over OpenSSL: SHA-256 and MD5 fed in pieces, lowercase hex,
// and the SHA-256 of an open file. It sits in this library, the lowest that hashes, because
// model files are checked here as they download and before a face model loads; every
// library above reaches it through pemrik_core/hash.hpp.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pemrik_embed {

// A digest fed in pieces.
class Digest {
public:
  enum class Kind { sha256, md5 };
  explicit Digest(Kind kind);
  Digest(Digest&&) noexcept;
  Digest& operator=(Digest&&) noexcept;
  ~Digest();

  void update(std::string_view bytes);
  // The digest of everything given, as its raw bytes (32 for SHA-256, 16 for MD5); ends the run.
  std::string bytes();
  // The same as lowercase hexadecimal digits (64 for SHA-256); ends the run.
  std::string hex();

private:
  struct State;
  std::unique_ptr<State> state_;
};

// A running SHA-256.
class Sha256 : public Digest {
public:
  Sha256() : Digest(Kind::sha256) {}
};

// A running MD5: some formats and services name content by it (notebook attachments,
// bucket ETags); it is never used to protect anything.
class Md5 : public Digest {
public:
  Md5() : Digest(Kind::md5) {}
};

// Lowercase hex, two digits a byte.
std::string hex(std::string_view bytes);

// The SHA-256 of what is left to read in an open file, from where it stands, in lowercase
// hex; the errno of a read that failed.
std::expected<std::string, int> fd_sha256(int fd);

// The digest of a whole file, or none when it cannot be read.
std::optional<std::string> file_sha256(const std::filesystem::path& file);

}  // namespace pemrik_embed
