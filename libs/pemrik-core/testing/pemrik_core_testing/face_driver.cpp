// Face indexing from the command line, on the stand-in face models, for the tests that run
// several indexers at once: each is a fresh process, as the app's own indexers are, since
// the picture decoder's thread pool does not survive a fork. Built with the tests, never
// installed.
#include "pemrik_core/drive.hpp"
#include "pemrik_core/faces/indexing.hpp"
#include "pemrik_core/faces/switch.hpp"

#include "pemrik_embed/model_files.hpp"
#include "pemrik_embed_testing/stand_in_models.hpp"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string_view>
#include <thread>

int main(int argc, char** argv) {
  using namespace pemrik_core;
  if (argc < 3 || argc > 4 || (std::string_view(argv[1]) != "catch-up" && std::string_view(argv[1]) != "turn-off")) {
    std::cerr << "usage: face-driver catch-up|turn-off DRIVE_FOLDER [MILLISECONDS_TO_WAIT_FIRST]\n";
    return 2;
  }
  ::setenv("XDG_CACHE_HOME", pemrik_embed::testing::stand_in_root().c_str(), 1);
  pemrik_embed::use_catalogue(pemrik_embed::testing::stand_in_catalogue("photo-colors", "faces-red"));
  auto drive = Drive::open(argv[2]);
  if (argc == 4) std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
  if (!drive) {
    std::cerr << drive.error().message() << "\n";
    return 1;
  }
  // An indexer may fail on a photo whose index went away under it; what it leaves is the check.
  if (std::string_view(argv[1]) == "catch-up") return (void)faces::catch_up(*drive, nullptr), 0;
  auto off = faces::set_enabled(*drive, false);
  if (!off) std::cerr << off.error().message() << "\n";
  return off ? 0 : 1;
}
