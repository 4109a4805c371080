// Threads kept between traversals. Starting a thread costs tens of microseconds here (its
// stack, the clone and the wait for a processor to run it), and a traversal used to start up
// to twelve, so an answer made of two traversals (recall reads its best files again) or a
// session making many searches paid that every time. A task lent here runs on a thread that
// finished an earlier one and waits for more, or on a new one; a thread with nothing to do
// for a while ends.
#pragma once

#include <functional>

namespace pemrik_core::walk {

// Runs `task` on a kept thread; false, with the task not run, where no thread was free and
// none could be started. The task must not outlive what it refers to: its lender waits for
// it (a traversal waits for its working threads before it ends).
bool lend_thread(std::function<void()> task);

}  // namespace pemrik_core::walk
