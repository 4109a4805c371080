// Every text file of the drive goes through the encoding sniffing and decoding: any bytes
// must decode to valid UTF-8, agree with needs_decoding, and get some extension guess.
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/extract/kind.hpp"
#include "pemrik_core/unicode.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::extract;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = decode_text(bytes);
  if (!pemrik_core::unicode::is_valid_utf8(text)) std::abort();
  // Bytes that need no decoding are used as they stand (apart from a UTF-8 mark or damage).
  if (!needs_decoding(bytes) && pemrik_core::unicode::is_valid_utf8(bytes) && !bytes.starts_with("\xEF\xBB\xBF") && text != bytes) std::abort();
  (void)is_binary(bytes);
  if (guess_extension(bytes).empty()) std::abort();
  // The first bytes name an encoding label; the rest is decoded in it.
  if (size > 0) {
    const std::size_t split = data[0] % 16;
    if (split < size) {
      if (const auto encoding = encoding_for_label(bytes.substr(1, split)))
        if (!pemrik_core::unicode::is_valid_utf8(decode_labelled(*encoding, bytes.substr(1 + split)))) std::abort();
    }
  }
  static constexpr std::string_view kEncodings[] = {"Shift_JIS", "GBK", "gb18030", "Big5", "EUC-KR",
                                                    "EUC-JP", "ISO-2022-JP", "UTF-16BE", "macintosh"};
  if (size > 0 && !pemrik_core::unicode::is_valid_utf8(decode_with(kEncodings[data[0] % std::size(kEncodings)], bytes.substr(1)))) std::abort();
  return 0;
}
