// Calendar files come from anywhere: any bytes read as one component's lines must give zones
// whose offsets stay within a day, times, repeat rules in words and an event line without
// crashing or running long on deep rules and many observances.
#include "pemrik_core/ingest/calendar_events.hpp"
#include "pemrik_core/ingest/calendar_time.hpp"
#include "pemrik_core/ingest/read/calendar.hpp"

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pemrik_core::ingest::calendar;
  if (size > 1 << 16) return 0;
  const auto text = decode(unfold(std::string(reinterpret_cast<const char*>(data), size)));
  std::vector<Line> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    if (auto line = parse_line(std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start)))
      lines.push_back(std::move(*line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  Zones zones;
  Zone zone;
  // Each DTSTART opens another observance, so one input holds several.
  std::vector<Line> piece;
  for (const auto& line : lines) {
    if (line.name == "DTSTART" && !piece.empty()) {
      if (auto read = Observance::read(piece)) zone.observances.push_back(std::move(*read));
      piece.clear();
    }
    piece.push_back(line);
  }
  if (auto read = Observance::read(piece)) zone.observances.push_back(std::move(*read));
  if (!zone.observances.empty()) {
    using namespace std::chrono;
    for (const auto& observance : zone.observances) {
      for (const auto at : {observance.start, observance.start - hours{1}, observance.start + days{400}})
        if (std::abs(static_cast<long long>(zone.offset_at(at))) > 360'000) std::abort();
    }
    zones.emplace("Z", zone);
  }
  for (const auto& line : lines) {
    (void)when(line, zones);
    if (line.name == "RRULE" && !line.value.empty()) (void)rule_in_words(line.value);
    if (line.name == "DURATION") (void)duration_seconds(line.value);
  }
  if (auto entry = event_entry(lines, zones); entry && entry->line.empty()) std::abort();
  return 0;
}
