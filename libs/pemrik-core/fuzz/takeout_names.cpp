// Entry names come from zips and folders anyone can make: splitting one at its Takeout folder
// must give views into the name that end where the product folder's name ends, a metadata
// file's data file is the start of its name, and naming folders must never fail.
#include "pemrik_core/ingest/google_drive.hpp"
#include "pemrik_core/ingest/takeout.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest::takeout;
  const std::string entry(reinterpret_cast<const char*>(data), size);
  if (const auto where = split(entry)) {
    if (where->depth == 0 || !entry.starts_with(where->folder) || !where->folder.ends_with(where->product))
      std::abort();
    if (where->folder.size() >= entry.size() || entry[where->folder.size()] != '/') std::abort();
  }
  const auto kind = holds_by_name(entry);
  if (kind && static_cast<int>(*kind) > static_cast<int>(Holds::Unsupported)) std::abort();
  (void)plain_name(entry);
  (void)in_folder_named(entry, Holds::Drive);
  if (const auto described = pemrik_core::ingest::google_drive::sidecar_of(entry))
    if (!entry.starts_with(*described) || described->data() != entry.data()) std::abort();
  (void)hidden(entry);
  (void)is_maps_link(entry);
  return 0;
}
