// A Discord package's messages come from outside: any messages.csv or messages.json must give
// rows, any timestamp a time or none, and any contents readable text, without failing.
#include "pemrik_core/filing/json_stream.hpp"
#include "pemrik_core/ingest/discord.hpp"

#include <nlohmann/json.hpp>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  discord::Names names;
  names.users = {{"1", "Ana"}};
  names.channels = {{"2", "general"}};
  for (const auto& row : discord::rows_from_csv(text)) {
    (void)discord::row_time(row.timestamp);
    (void)discord::readable(row.contents, names);
  }
  (void)discord::row_time(text);
  (void)discord::readable(text, names);
  if (auto value = pemrik_core::filing::json_stream::parse(text)) (void)discord::rows_from_json(*value);
  return 0;
}
