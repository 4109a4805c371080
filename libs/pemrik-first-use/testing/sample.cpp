/*
 * Small functions whose results depend on every argument arriving in its place, so a call that
 * passes through a stub and loses or swaps one gives a different answer.
 */
#include "sample.hpp"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>

extern "C" {

// For 1 to 8 the sum is 204; with the last two swapped it is 203.
long sample_weighted(long a, long b, long c, long d, long e, long f, long g, long h) {
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h;
}

double sample_mixed(int first, double a, double b, double c, double d, double e, double f, double g, double h,
                    double i, double j, int last) {
  return first * 1000 + a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * h + 9 * i + 10 * j + last * 0.5;
}

int sample_format(char* into, std::size_t size, const char* pattern, ...) {
  va_list arguments;
  va_start(arguments, pattern);
  // Returns the full length the text needs, even when size cuts it short.
  const int written = std::vsnprintf(into, size, pattern, arguments);
  va_end(arguments);
  return written;
}

SampleBig sample_big(long start) { return {{start, start + 1, start + 2, start + 3, start + 4}}; }
}

namespace sample {

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (const auto& part : parts) {
    // No separator goes in while out is empty, so a single part comes back unchanged.
    if (!out.empty()) out += between;
    out += part;
  }
  return out;
}

void fail(const std::string& message) { throw std::runtime_error(message); }

}  // namespace sample
