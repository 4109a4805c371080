// The subword tokenizer of the photo model: reads a `tokenizer.json` description and turns a
// search text into the model's token ids. It covers what the Gemma family of tokenizers uses
// (Replace, Prepend and NFC normalisers; Split and Metaspace pre-tokenizers; BPE with byte
// fallback; added tokens; a TemplateProcessing post-processor) and refuses any other rule
// with a sentence, rather than give ids the model was never trained on.
#pragma once

#include "pemrik_embed/result.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

namespace pemrik_embed {

class Tokenizer {
public:
  // Reads a tokenizer description.
  static Result<Tokenizer> read(std::string_view json);
  // Reads the description file.
  static Result<Tokenizer> load(const std::filesystem::path& file);

  Tokenizer(Tokenizer&&) noexcept;
  Tokenizer& operator=(Tokenizer&&) noexcept;
  ~Tokenizer();

  // The ids of the text, with the special tokens of the post-processor around them when
  // `special_tokens` is set. Bytes that are not UTF-8 are read as U+FFFD.
  Result<std::vector<std::int64_t>> encode(std::string_view text, bool special_tokens = true) const;

private:
  struct Rules;
  explicit Tokenizer(std::unique_ptr<const Rules> rules);
  static Result<Tokenizer> read_rules(std::string_view json);
  std::unique_ptr<const Rules> rules_;
};

}  // namespace pemrik_embed
