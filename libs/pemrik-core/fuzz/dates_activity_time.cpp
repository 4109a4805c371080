// Date texts come from exports of many services: reading any text must not crash, and a
// text that reads must give a time within the years a date can hold.
#include "pemrik_core/ingest/ingest.hpp"
#include "pemrik_core/ingest/read/dates.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool irish = (data[0] & 1) != 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  namespace dates = pemrik_core::ingest::dates;
  if (const auto instant = dates::activity_time_in(text, irish)) {
    using namespace std::chrono;
    const auto day = year_month_day{floor<days>(*instant)};
    if (!day.ok() || day.year() < year{-1} || day.year() > year{10000}) std::abort();
  }
  (void)dates::plain_gmt(text);
  (void)dates::date_parts(text);
  const std::string column[] = {std::string(text)};
  const auto order = dates::date_order(column);
  (void)dates::parse_day(text, order);
  (void)dates::zone_offset(text);
  (void)dates::month_number(text);
  return 0;
}
