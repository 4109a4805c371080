/*
 * Tracks nested reading scopes per thread and calls reading_done when the outermost closes; the
 * unread tally only grows, so callers need the difference between two readings.
 */
#include "pemrik_core/in_place/reading.hpp"

#include "pemrik_core/in_place/linked_files.hpp"

namespace pemrik_core::in_place {
namespace {

thread_local unsigned open_scopes = 0;
thread_local std::uint64_t unread = 0;

}  // namespace

Reading::Reading() { ++open_scopes; }

Reading::~Reading() {
  if (--open_scopes == 0) reading_done();
}

unsigned Reading::depth() { return open_scopes; }
std::uint64_t Reading::not_read_yet() { return unread; }
void Reading::count_not_read_yet() { ++unread; }

}  // namespace pemrik_core::in_place
