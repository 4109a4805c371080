/*
 * Finds the EXIF block of a picture by walking its container and returns it with the Exif header
 * in front. The first 16 bytes decide the kind: HEIF goes to libheif by file path, the other kinds
 * to a walker that reads through a Source, which serves a file and a memory buffer alike. The
 * walkers read small chunk heads and skip from one to the next, so image data is not loaded,
 * except that a TIFF is taken whole. A missing, damaged or oversized block gives an empty result,
 * with no reason told.
 */
#include "pemrik_core/exif_block.hpp"

#include "pemrik_first_use/load.hpp"

#include <libheif/heif.h>

#include <cstdint>
#include <fstream>
#include <memory>

namespace pemrik_core::exif {
namespace {

// The length is given because the literal holds zero bytes; without it the view would end after
// "Exif".
constexpr std::string_view kExifHeader{"Exif\0\0", 6};

// The caller makes sure that four bytes exist at `at`. Reading them as unsigned char keeps values
// from 0x80 up from turning negative: 00 00 01 02 gives 258.
std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}
std::uint32_t little_endian(std::string_view bytes, std::size_t at) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return (std::uint32_t(b[3]) << 24) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[1]) << 8) | b[0];
}

// Some files store the header inside the block already; a second one would push the TIFF data six
// bytes off.
std::string with_header(std::string_view tiff) {
  if (tiff.starts_with(kExifHeader)) return std::string(tiff);
  std::string block(kExifHeader);
  block.append(tiff);
  return block;
}

// The letters give the byte order, and the number 42 follows in that order. Both marks hold a zero
// byte, hence the explicit lengths.
bool is_tiff(std::string_view bytes) {
  return bytes.starts_with(std::string_view("II*\0", 4)) || bytes.starts_with(std::string_view("MM\0*", 4));
}
// Other files of the same container family, such as MP4, also have "ftyp" here; whether there is a
// picture inside is left to libheif.
bool is_heif(std::string_view bytes) { return bytes.size() >= 12 && bytes.substr(4, 4) == "ftyp"; }

// Bytes of a file or of memory by position, so a container is walked chunk by chunk
// without reading what lies between.
class Source {
public:
  // Keeps a view, not a copy, so the bytes must outlive the Source; the same goes for the stream
  // in the constructor below.
  explicit Source(std::string_view bytes) : bytes_(bytes), size_(bytes.size()) {}
  Source(std::ifstream& in, std::uint64_t size) : in_(&in), size_(size) {}

  std::uint64_t size() const { return size_; }
  // `length` bytes at `at`, or none past the end.
  std::optional<std::string> at(std::uint64_t at, std::uint64_t length) const {
    // Written as a subtraction because `at + length` could wrap around. The first test makes sure
    // that `size_ - at` doesn't go below zero.
    if (at > size_ || length > size_ - at) return std::nullopt;
    if (!in_) return std::string(bytes_.substr(at, length));
    std::string out(length, '\0');
    // An earlier read that met the end, such as the 16-byte one on a tiny file, leaves the stream
    // in a failed state in which seeking and reading do nothing.
    in_->clear();
    in_->seekg(static_cast<std::streamoff>(at));
    in_->read(out.data(), static_cast<std::streamsize>(length));
    // The size was measured before, so a file that has shrunk since ends here and not with zero
    // bytes in the result.
    if (static_cast<std::uint64_t>(in_->gcount()) != length) return std::nullopt;
    return out;
  }

private:
  std::string_view bytes_;
  std::ifstream* in_ = nullptr;
  std::uint64_t size_;
};

std::optional<std::string> jpeg_block(const Source& source) {
  // Starts after the two-byte start-of-image marker that block_of() has checked.
  std::uint64_t at = 2;
  while (true) {
    const auto head = source.at(at, 4);
    if (!head || static_cast<unsigned char>((*head)[0]) != 0xFF) return std::nullopt;
    const auto marker = static_cast<unsigned char>((*head)[1]);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return std::nullopt;  // end of image, start of scan
    // These markers stand alone with no length field, so the next marker follows after two bytes.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    const std::uint64_t length =
        (std::uint64_t(static_cast<unsigned char>((*head)[2])) << 8) | static_cast<unsigned char>((*head)[3]);
    // The length counts its own two bytes. A smaller value would make `length - 2` below wrap to a
    // huge number.
    if (length < 2) return std::nullopt;
    // APP1 also carries other data, such as XMP, so a segment without the Exif header is passed
    // over and the walk goes on.
    if (marker == 0xE1) {
      const auto data = source.at(at + 4, length - 2);
      if (!data) return std::nullopt;
      if (data->starts_with(kExifHeader)) return data;
    }
    // With a length of 16, the data are 14 bytes from `at + 4`, and the next marker is at `at +
    // 18`.
    at += 2 + length;
  }
}

std::optional<std::string> png_block(const Source& source) {
  for (std::uint64_t at = 8;;) {
    const auto head = source.at(at, 8);
    if (!head) return std::nullopt;
    const std::uint32_t length = big_endian(*head, 0);
    const std::string_view type = std::string_view(*head).substr(4, 4);
    if (type == "eXIf") {
      // Checked before the read, as the length comes from the file and at() allocates that much
      // for a stream.
      if (length > kMaxTiffBlock) return std::nullopt;
      const auto data = source.at(at + 8, length);
      if (!data) return std::nullopt;
      return with_header(*data);
    }
    if (type == "IEND") return std::nullopt;
    // Length, type and checksum take 12 bytes beside the data. The sum is made in 64 bits, so a
    // length near 4 GiB can't wrap and send the walk backwards.
    at += 12 + std::uint64_t{length};
  }
}

std::optional<std::string> webp_block(const Source& source) {
  for (std::uint64_t at = 12;;) {
    const auto head = source.at(at, 8);
    if (!head) return std::nullopt;
    const std::uint32_t length = little_endian(*head, 4);
    if (std::string_view(*head).substr(0, 4) == "EXIF") {
      if (length > kMaxTiffBlock) return std::nullopt;
      const auto data = source.at(at + 8, length);
      if (!data) return std::nullopt;
      return with_header(*data);
    }
    // RIFF chunks are padded to an even size: a payload of 5 bytes moves on by 8 + 5 + 1 = 14.
    at += 8 + std::uint64_t{length} + (length & 1);
  }
}

// Offsets in a TIFF count from the start of the file and may point anywhere in it, so the whole
// file is the block.
std::optional<std::string> tiff_block(const Source& source) {
  if (source.size() > kMaxTiffBlock) return std::nullopt;
  const auto whole = source.at(0, source.size());
  if (!whole) return std::nullopt;
  return with_header(*whole);
}

// The block by the kind the first bytes tell.
std::optional<std::string> block_of(std::string_view start, const Source& source) {
  if (start.size() >= 4 && static_cast<unsigned char>(start[0]) == 0xFF && static_cast<unsigned char>(start[1]) == 0xD8)
    return jpeg_block(source);
  if (start.starts_with("\x89PNG\r\n\x1a\n")) return png_block(source);
  if (start.size() >= 12 && start.starts_with("RIFF") && start.substr(8, 4) == "WEBP") return webp_block(source);
  if (is_tiff(start)) return tiff_block(source);
  return std::nullopt;
}

std::optional<std::string> heif_block(const std::filesystem::path& file) {
  // Without libheif a HEIF picture's details are simply not known.
  if (!pemrik_first_use::load("heif")) return std::nullopt;
  std::unique_ptr<heif_context, void (*)(heif_context*)> context(heif_context_alloc(), heif_context_free);
  if (!context) return std::nullopt;
  if (heif_context_read_from_file(context.get(), file.c_str(), nullptr).code != heif_error_Ok) return std::nullopt;
  heif_image_handle* raw_handle = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &raw_handle).code != heif_error_Ok) return std::nullopt;
  std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(raw_handle, heif_image_handle_release);
  heif_item_id id = 0;
  // Asks for one id at most, so the first Exif item is used if there are several.
  if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &id, 1) < 1) return std::nullopt;
  const std::size_t size = heif_image_handle_get_metadata_size(handle.get(), id);
  // The first four bytes are the offset field, so a smaller item can't be read, and `size - 4`
  // below can't wrap.
  if (size < 4 || size > kMaxTiffBlock) return std::nullopt;
  std::string data(size, '\0');
  if (heif_image_handle_get_metadata(handle.get(), id, data.data()).code != heif_error_Ok) return std::nullopt;
  // The item starts with the offset of the TIFF header after these four bytes.
  const std::uint32_t offset = big_endian(data, 0);
  if (offset > size - 4) return std::nullopt;
  // With an offset of 6, the TIFF data start at byte 10, after an Exif header in the item. With an
  // offset of 0 that header is kept, and with_header() adds no second one.
  return with_header(std::string_view(data).substr(4 + offset));
}

}  // namespace

// The buffer may end early: for JPEG, PNG and WebP the block is still found if it lies wholly
// within the bytes given.
std::optional<std::string> exif_block_of(std::string_view bytes) {
  return block_of(bytes.substr(0, 16), Source(bytes));
}

std::optional<std::string> exif_block(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  char head[16] = {};
  in.read(head, sizeof head);
  // Only the bytes really read count, so the kind tests, which check the length, don't take the
  // zero filling of a short file for content.
  const std::string_view start(head, static_cast<std::size_t>(in.gcount()));
  if (is_heif(start)) return heif_block(file);
  std::error_code ec;
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) return std::nullopt;
  return block_of(start, Source(in, size));
}

}  // namespace pemrik_core::exif
