// Fitbit files come from outside: any text read as any Google Health table, and any JSON
// read as any older export file, must give days and workouts (or none) without failing.
#include "pemrik_core/ingest/fitbit.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest::fitbit;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  Gathered gathered;
  (void)read_table(static_cast<Table>(data[0] % 9), text, gathered);
  const auto value = nlohmann::json::parse(text, nullptr, false);
  if (!value.is_discarded()) read_older(static_cast<Older>(data[0] % 5), value, gathered);
  (void)table_of(text);
  (void)older_of(text);
  const auto days = days_until(std::move(gathered), std::chrono::year_month_day{std::chrono::year(2030), std::chrono::January, std::chrono::day(1)});
  (void)days.size();
  return 0;
}
