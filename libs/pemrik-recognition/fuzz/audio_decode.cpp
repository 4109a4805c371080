// Recordings from outside decoded to 16 kHz mono: any bytes end in samples or nothing.
#include "pemrik_apple/audio.hpp"

#include <string>
#include <sys/mman.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  int fd = memfd_create("recording", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (::write(fd, data, size) == static_cast<ssize_t>(size)) {
    auto track = pemrik_apple::audio::Track::open("/proc/self/fd/" + std::to_string(fd));
    if (track)
      track->decode([](const std::int16_t*, std::size_t) {},
                    std::chrono::steady_clock::now() + std::chrono::seconds(3));
  }
  ::close(fd);
  return 0;
}
