// A library reached through its first-use stubs: opened on the first call, never before,
// and called exactly as if it had been linked.
#include "sample.hpp"

#include "pemrik_first_use/load.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

bool sample_open() {
  void* handle = ::dlopen(PEMRIK_FIRST_USE_SAMPLE, RTLD_NOW | RTLD_NOLOAD);
  if (handle) ::dlclose(handle);
  return handle != nullptr;
}

long weighted() { return sample_weighted(1, 2, 3, 4, 5, 6, 7, 8); }

// Each test runs in a process of its own, so the library is not open when a test starts.
TEST(FirstUse, TheLibraryOpensOnTheFirstCallAndThreadsCallingAtOnceAllGetTheirAnswer) {
#ifndef PEMRIK_FIRST_USE_LINKED
  EXPECT_FALSE(sample_open());
#endif
  std::atomic<bool> go = false;
  std::vector<long> answers(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&, i] {
      while (!go) {
      }
      answers[i] = weighted();
    });
  go = true;
  for (auto& thread : threads) thread.join();
  for (long answer : answers) EXPECT_EQ(answer, 204);
  EXPECT_TRUE(sample_open());
}

// The first call of each function goes through the resolver, the second straight to the
// library: both must see the arguments the caller passed.
TEST(FirstUse, ArgumentsAndResultsPassUnchangedOnTheFirstCallAndAfter) {
  for (int call = 0; call < 2; ++call) {
    SCOPED_TRACE(call);
    EXPECT_EQ(weighted(), 204);
    EXPECT_DOUBLE_EQ(sample_mixed(3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 7), 3000 + 385 + 3.5);
    char text[64];
    EXPECT_EQ(sample_format(text, sizeof text, "%d %.2f %s %.1f", 7, 2.5, "notes", -0.25), 17);
    EXPECT_STREQ(text, "7 2.50 notes -0.2");
    const SampleBig big = sample_big(40);
    for (long i = 0; i < 5; ++i) EXPECT_EQ(big.values[i], 40 + i);
    EXPECT_EQ(sample::joined({"a", "bb", "ccc"}, ", "), "a, bb, ccc");
    try {
      sample::fail("the sample failed");
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "the sample failed");
    }
  }
}

TEST(FirstUse, ALibraryThatCannotBeOpenedEndsTheProgramWithOneLine) {
#ifdef PEMRIK_FIRST_USE_LINKED
  GTEST_SKIP() << "the libraries are linked as usual here";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(sample_unloadable(), ::testing::ExitedWithCode(127),
              "^pemrik: couldn't load a library: /nonexistent/libpemrik_first_use_unloadable.so: "
              "cannot open shared object file");
}

// A caller that opens the library first gets the loader's words and goes on; the stubs
// then find an opened library in place.
TEST(FirstUse, OpeningFirstTellsWhyALibraryCannotBeLoadedAndTheProgramGoesOn) {
#ifdef PEMRIK_FIRST_USE_LINKED
  GTEST_SKIP() << "the libraries are linked as usual here";
#endif
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto opened = pemrik_first_use::load("unloadable");
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().message().starts_with(
        "couldn't load a library: /nonexistent/libpemrik_first_use_unloadable.so: cannot open shared object file"))
        << opened.error().message();
  }
  EXPECT_EQ(pemrik_first_use::file_name("unloadable"), "/nonexistent/libpemrik_first_use_unloadable.so");

  EXPECT_TRUE(pemrik_first_use::load("sample"));
  EXPECT_TRUE(sample_open());
  EXPECT_EQ(weighted(), 204);
  EXPECT_TRUE(pemrik_first_use::load("sample"));
  // A library without stubs is linked as usual, or not at all: nothing to open.
  EXPECT_TRUE(pemrik_first_use::load("never-stubbed"));
  EXPECT_EQ(pemrik_first_use::file_name("never-stubbed"), std::nullopt);
}

}  // namespace
