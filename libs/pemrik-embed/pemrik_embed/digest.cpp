/*
 * Wraps an OpenSSL digest context that takes bytes in pieces and gives the result raw or as hex.
 * Files go through the same path: file_sha256 opens one, and fd_sha256 feeds it piece by piece to
 * a Sha256. Asking for the result finishes the context, so further content needs a new Digest.
 */
#include "pemrik_embed/digest.hpp"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pemrik_embed {
namespace {

// Each algorithm is fetched once: the look-up by name costs more than hashing a short text.
const EVP_MD* algorithm(Digest::Kind kind) {
  // If a fetch fails, the null is kept for the life of the process and the built-in algorithm is
  // used below.
  static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static EVP_MD* const md5 = EVP_MD_fetch(nullptr, "MD5", nullptr);
  if (kind == Digest::Kind::md5) return md5 ? md5 : EVP_md5();
  return sha256 ? sha256 : EVP_sha256();
}

// Files are read in pieces of this size.
constexpr std::size_t kReadPiece = std::size_t{1} << 20;

}  // namespace

struct Digest::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(context); }
};

Digest::Digest(Kind kind) : state_(std::make_unique<State>()) {
  EVP_DigestInit_ex(state_->context, algorithm(kind), nullptr);
}
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

void Digest::update(std::string_view bytes) { EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()); }

std::string Digest::bytes() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest, &length);
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string Digest::hex() { return pemrik_embed::hex(bytes()); }

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  // The bytes are taken as unsigned so that values from 0x80 up don't give a negative index. For
  // example, 0xaf gives a, then f.
  for (const unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::expected<std::string, int> fd_sha256(int fd) {
  Sha256 sha;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kReadPiece);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.get(), kReadPiece);
    if (got < 0) {
      // A signal that interrupts the read is no failure; the same read is simply tried again.
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (got == 0) break;
    sha.update(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
  }
  return sha.hex();
}

std::optional<std::string> file_sha256(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // The file is closed before the result is looked at, so a failed read doesn't leave it open.
  auto digest = fd_sha256(fd);
  ::close(fd);
  if (!digest) return std::nullopt;
  return std::move(*digest);
}

}  // namespace pemrik_embed
