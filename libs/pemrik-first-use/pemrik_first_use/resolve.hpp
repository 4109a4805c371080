// Opens a shared library on the first call of one of its functions: the stubs that
// first_use_stubs.cmake writes for the heavy libraries (pictures, recognition, media, the
// window toolkit) call this, so that a start that never uses them never loads them.
#pragma once

#include <cstdint>

extern "C" {

// The address of the function at index in a stubbed library, opening the library when it is
// not open yet; also fills the function's slot, through which later calls go at once.
// `names` holds the functions' names one after another, each ended by a null byte, and
// `offsets` where each starts; `handle` keeps the open library. A library that cannot be
// opened, or lacks the function, ends the program with status 127 and one line, as the
// dynamic loader does for a library missing at start: a caller that must go on opens the
// library first with pemrik_first_use::load (load.hpp).
[[gnu::visibility("hidden")]] void* pemrik_first_use_resolve(const char* load, const char* names,
                                                             const std::uint32_t* offsets, void** slots,
                                                             void** handle, std::uint32_t index);

// Called once at start by each stubbed library: its name as the build gives it ("vips"), the
// file name it is opened by, and where its open handle is kept.
[[gnu::visibility("hidden")]] void pemrik_first_use_register(const char* name, const char* load, void** handle);
}
