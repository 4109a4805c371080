/*
 * Turns a saved web archive, read as a property list, into plain text. `text` parses the bytes and
 * walks the tree of frames with an explicit stack; each frame's main resource goes through
 * `page_text`, which picks the encoding and lays out the HTML. Nodes taken from the tree are
 * borrowed, so `owner` must outlive the walk. A failed parse gives a message, while a node of the
 * wrong type is passed over.
 */
#include "pemrik_core/extract/webarchive.hpp"

#include "pemrik_core/extract/budget.hpp"
#include "pemrik_core/extract/encoding.hpp"
#include "pemrik_core/extract/html.hpp"
#include "pemrik_core/extract/plist.hpp"

#include <plist/plist.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace pemrik_core::extract::webarchive {
namespace {

struct FreePlist {
  void operator()(plist_t p) const { plist_free(p); }
};

// The node still belongs to `dictionary`, so the caller must not free it. Null, a non-dictionary
// or an absent key gives nullptr.
plist_t entry(plist_t dictionary, const char* key) {
  if (!dictionary || plist_get_node_type(dictionary) != PLIST_DICT) return nullptr;
  return plist_dict_get_item(dictionary, key);
}

std::string page_text(plist_t resource) {
  plist_t data = entry(resource, "WebResourceData");
  uint64_t length = 0;
  const char* bytes = plist_get_data_ptr(data, &length);
  const std::string_view page(bytes ? bytes : "", bytes ? length : 0);
  std::optional<std::string_view> encoding;
  plist_t name = entry(resource, "WebResourceTextEncodingName");
  if (name && plist_get_node_type(name) == PLIST_STRING) {
    // The string may hold zero bytes; its length is the stored one.
    uint64_t label_length = 0;
    const char* label = plist_get_string_ptr(name, &label_length);
    if (label) encoding = encoding_for_label(std::string_view(label, label_length));
  }
  const std::string decoded = encoding ? decode_labelled(*encoding, page) : decode_text(page);
  return html_to_text(decoded, 400);
}

}  // namespace

Text text(std::string_view bytes) {
  // `plist_from_memory` takes a 32-bit length, so a larger size would be cut by the cast below.
  if (bytes.size() > UINT32_MAX) return message("could not read the web archive: it is too large");
  if (!plist::within_limits(bytes))
    return message("could not read the web archive: it is damaged or nested too deeply");
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  if (!root) return message("could not read the web archive: it is not a property list");
  std::unique_ptr<void, FreePlist> owner(root);
  std::string out;
  std::vector<plist_t> stack{root};
  while (!stack.empty() && out.size() < kMaxDocument) {
    plist_t frame = stack.back();
    stack.pop_back();
    if (plist_get_node_type(frame) != PLIST_DICT) continue;
    plist_t resource = entry(frame, "WebMainResource");
    if (resource && plist_get_node_type(resource) == PLIST_DICT) {
      plist_t data = entry(resource, "WebResourceData");
      if (data && plist_get_node_type(data) == PLIST_DATA) {
        out += page_text(resource);
        out += '\n';
      }
    }
    plist_t frames = entry(frame, "WebSubframeArchives");
    if (frames && plist_get_node_type(frames) == PLIST_ARRAY) {
      // Pushed last to first because the stack pops the newest: three sub-frames go in as 2, 1, 0,
      // so 0 and its own sub-frames come out before 1.
      for (uint32_t i = plist_array_get_size(frames); i > 0; --i) stack.push_back(plist_array_get_item(frames, i - 1));
    }
  }
  return out;
}

}  // namespace pemrik_core::extract::webarchive
