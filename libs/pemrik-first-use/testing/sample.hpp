// A small library that the first-use tests call through its stubs: functions whose
// arguments and results travel in every way the calling convention has (registers, the
// stack, vector registers, variable arguments, a result in memory, C++ objects, an exception).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

extern "C" {
struct SampleBig {
  long values[5];
};
// Integers: six in registers, two on the stack.
long sample_weighted(long a, long b, long c, long d, long e, long f, long g, long h);
// Floating point: eight in vector registers, two on the stack, integers between.
double sample_mixed(int first, double a, double b, double c, double d, double e, double f, double g, double h,
                    double i, double j, int last);
// Variable arguments, doubles among them.
int sample_format(char* into, std::size_t size, const char* pattern, ...);
// A result too large for registers.
SampleBig sample_big(long start);
}

namespace sample {
std::string joined(const std::vector<std::string>& parts, std::string_view between);
[[noreturn]] void fail(const std::string& message);
}  // namespace sample

// From the library whose file is never there.
extern "C" int sample_unloadable();
