// The whole-computer reading scope of one thread: text search, recall and counting hold one while
// they read, so that documents of linked folders read on demand share one index connection,
// and those left unread are counted and reported to the AI app.
#pragma once

#include <cstdint>

namespace pemrik_core::in_place {

class Reading {
public:
  Reading();
  ~Reading();
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;

  // How many scopes are open on this thread.
  static unsigned depth();
  // Documents left unread on this thread since it started; callers read it before and after
  // their work.
  static std::uint64_t not_read_yet();
  // Adds one document left unread on this thread.
  static void count_not_read_yet();
};

}  // namespace pemrik_core::in_place
