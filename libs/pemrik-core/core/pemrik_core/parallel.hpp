// Work spread over a few threads, where items are independent and each waits on the disk or
// the processor: how many threads a piece of work takes, a run of the same work on that many
// threads, and each item of a list worked on at once with the first failure kept. The cloud
// copy's hashing and sealing, the Apple Health reader and the linked-folder walk use these.
#pragma once

#include "pemrik_core/error.hpp"

#include <atomic>
#include <cstddef>
#include <functional>

namespace pemrik_core::parallel {

// As many threads as the computer runs at once, but at least `least` and at most `most`;
// `least` when the computer doesn't say.
unsigned threads(unsigned least, unsigned most);

// Runs `work` on `count` threads at once, `worker` telling each which it is (below
// `count`), and returns when every one has returned; one alone runs on the calling thread.
void run(unsigned count, const std::function<void(unsigned worker)>& work);

// Runs `work` for every index below `count` on up to `most` threads (as `threads(1, most)`
// says, and never more than there are items; `worker`, below `most`, tells the thread, for
// state it keeps between items) and answers the failure of the lowest index that failed;
// items after a failure are left undone. Once `stopping` is set a long item may give up: what
// it answers then is not reported.
using Work = std::function<Status(std::size_t index, unsigned worker, const std::atomic<bool>& stopping)>;
Status for_each_at_once(std::size_t count, unsigned most, const Work& work);

}  // namespace pemrik_core::parallel
