// Every fuzz target starts here. An input that reaches the PDF reader (a PDF on its own, or
// inside an archive, a mail or a package) has the fuzz executable run again as the PDF
// worker, which must answer as a worker before libFuzzer reads the arguments as its own.
#include "pemrik_apple/pdf.hpp"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  pemrik_apple::pdf::serve_worker_if_asked(*argc, *argv);
  return 0;
}

// The leak check scans each thread's dynamic TLS from the ranges AddressSanitizer records
// in its __tls_get_addr hook, and those records can be stale for threads of libraries
// loaded later (libvips' modules), which crashed the check now and then. glibc allocates
// dynamic TLS with malloc and points to it from the thread's static TLS, so the check still
// reaches it without the hook. ASAN_OPTIONS given when a target is run still take effect.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
