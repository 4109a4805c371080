// The place filter comes from AI apps: any text must parse into a filter inside the range or
// give one of its sentences. The first line is the place, the rest the distance in km.
#include "pemrik_core/photo_info.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto cut = input.find('\n');
  std::optional<double> km;
  if (cut != std::string_view::npos) {
    double value = 0;
    const auto rest = input.substr(cut + 1);
    if (std::from_chars(rest.data(), rest.data() + rest.size(), value).ec == std::errc()) km = value;
  }
  const auto near = pemrik_core::Near::parse(input.substr(0, cut), km);
  if (!near) return 0;
  if (!(std::abs(near->latitude) <= 90) || !(std::abs(near->longitude) <= 180) || !std::isfinite(near->within_km) ||
      !(near->within_km > 0))
    std::abort();
  return 0;
}
