// The ordered parallel traversal under the text search, passage recall and counting: the
// files of a walk (its folders read on the working threads too), of a list or of a lazy
// sequence are each worked on by one of several threads, and each file's result is handed
// back on the calling thread in walk order, so an answer never depends on the thread count.
// Threads work at most a window of files ahead of the one handed back, and what was handed
// back is let go at once, so memory stays bounded however many files there are.
#pragma once

#include "pemrik_core/files.hpp"
#include "pemrik_core/in_place/reading.hpp"
#include "pemrik_core/walk/candidates.hpp"
#include "pemrik_core/walk/kept_threads.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace pemrik_core::walk {

// The one rule for how many threads read files at once: the processors this process may run
// on, at most 12 (where more stop paying off on one disk), and no more than there are files.
unsigned working_threads(std::uint64_t files = std::numeric_limits<std::uint64_t>::max());

struct TraversalEnd {
  // Documents read in place whose text was not extracted yet, counted on every thread that
  // worked (each holds a whole-computer reading scope while it works).
  std::uint64_t not_read_yet = 0;
  // The traversal took the most files it takes and left the rest out.
  bool cut = false;
};

template <class Item, class Out>
class Traversal {
public:
  // Runs on a working thread, several at once.
  using Work = std::function<Out(Item&)>;
  // Runs on the calling thread, once per item in order; false ends the traversal there.
  using Take = std::function<bool(Item&, Out&)>;
  // Gives the next item of a sequence, or nothing at the end; asked on the calling thread.
  using Next = std::function<std::optional<Item>()>;

  static constexpr std::uint64_t kMostItems = std::uint64_t{1} << 24;  // 16 million files

  Traversal(unsigned threads, Work work, Take take)
      : threads_(std::max(1u, threads)), work_(std::move(work)), take_(std::move(take)) {}
  Traversal(const Traversal&) = delete;
  Traversal& operator=(const Traversal&) = delete;
  ~Traversal() { finish(); }

  // For a short traversal whose every item takes long (a few files read whole, all known
  // at once): the calling thread does not work on the first items alone. The threads still
  // start two at first and then as they are waited for: on a busy machine as many threads
  // as items, started at once, wait for processors longer than they save.
  void start_at_once() { alone_ = false; }

  // The items of a sequence.
  TraversalEnd run(const Next& next) {
    const std::uint64_t before = begin();
    if (threads_ <= 1) {
      while (!stop_) {
        auto item = next();
        if (!item) break;
        if (!put_inline(std::move(*item))) break;
      }
      return end(before);
    }
    while (!stop_) {
      auto item = next();
      if (!item) break;
      if (!put(std::move(*item))) break;
    }
    return end(before);
  }

  // The files of a walk in walk order: the folders are read on the working threads as well,
  // ahead of the files.
  TraversalEnd run(const CandidateTree& tree)
    requires std::is_same_v<Item, CandidateTree::Entry>
  {
    const std::uint64_t before = begin();
    tree_ = &tree;
    if (tree.single) {
      Item one{*tree.single, false, {}, false};
      threads_ <= 1 ? put_inline(std::move(one)) : put(std::move(one));
      return end(before);
    }
    if (!tree.top) return end(before);
    auto root = std::make_unique<Node>();
    root->folder = *tree.top;
    // The top folder is read by the calling thread, which would only wait for it otherwise.
    threads_ <= 1 ? walk_inline(*root) : walk_tree(*root);
    // Then the files of linked folders and the whole-computer mode, after the whole walk.
    if (!stop_)
      for (auto& item : tree.after_walk())
        if (!(threads_ <= 1 ? put_inline(Item{std::move(item), false, {}, false})
                            : put(Item{std::move(item), false, {}, false})))
          break;
    return end(before);
  }

private:
  // Until the traversal is a long one, a thread reads a folder ahead only when no file waits,
  // so the first folder's files are searched before any other folder is read; the calling
  // thread reads the folder it comes to itself where no thread has taken it.
  // Once this many files were handed back the traversal is a long one (a count, or a search
  // whose matches are rare): folders are then read ahead by every thread while fewer than
  // kFolderFirstLong files wait, so no thread waits at a folder's end for the next folder.
  static constexpr std::uint64_t kLongRun = 1024;
  static constexpr std::uint64_t kFolderFirstLong = 4096;
  // Threads work at most this many files ahead of the one being handed back.
  static constexpr std::uint64_t kAhead = 16384;
  // Files are handed to the threads in batches, so that waking them costs little.
  static constexpr std::uint64_t kBatch = 32;
  static constexpr std::uint64_t kGrowEvery = 16;
  // The calling thread works on the first files itself, in turn, before it starts any
  // thread: at most this many, for at most kFirstAlone. A search that ends within its first
  // files (the first lines of a common word) then starts, wakes and ends no thread.
  static constexpr std::uint64_t kFirstFiles = 32;
  static constexpr std::chrono::microseconds kFirstAlone{500};

  struct Block {
    static constexpr std::size_t kSize = 1024;
    std::array<std::optional<Item>, kSize> items;
    std::array<std::optional<Out>, kSize> outs;
    std::array<std::atomic<std::uint8_t>, kSize> ready{};
  };

  // One folder of the walk: its entries once read, and a node for each of its folders in
  // entry order.
  struct Node {
    CandidateTree::Entry folder;
    std::vector<CandidateTree::Entry> entries;
    std::vector<std::unique_ptr<Node>> kids;
    bool taken = false;  // under `lock_`: a thread reads it, or has read it
    std::atomic<bool> ready{false};  // set under `lock_`, once `entries` and `kids` are there
  };

  std::uint64_t begin() {
    scope_.emplace();
    return in_place::Reading::not_read_yet();
  }

  TraversalEnd end(std::uint64_t before) {
    if (threads_ > 1) {
      publish(true);
      if (!stop_) take_ready(true);
    }
    finish();
    end_.not_read_yet += in_place::Reading::not_read_yet() - before;
    scope_.reset();
    return end_;
  }

  // Ends the working threads' work here, whatever is left undone, and waits for them.
  void finish() {
    if (lent_ == 0) return;
    {
      std::lock_guard guard(lock_);
      quit_.store(true);
    }
    wake_workers_.notify_all();
    {
      std::unique_lock guard(lock_);
      all_done_.wait(guard, [&] { return working_ == 0; });
    }
    lent_ = 0;
    end_.not_read_yet += unread_.load();
    unread_.store(0);
  }

  // A walk's file gets its paths on the thread that works on it, so the files of a large
  // folder that a search never reaches cost no paths.
  Out work(Item& item) {
    if constexpr (std::is_same_v<Item, CandidateTree::Entry>) item.resolve();
    return work_(item);
  }

  // With one thread, the calling thread works on each item as it comes.
  bool put_inline(Item&& item) {
    if (produced_ == kMostItems) {
      end_.cut = true;
      return false;
    }
    ++produced_;
    Out out = work(item);
    if (!take_(item, out)) stop_ = true;
    return !stop_;
  }

  void walk_inline(Node& top) {
    std::vector<Node*> stack{&top};
    std::vector<std::size_t> at{0};
    top.entries = tree_->read(top.folder, nullptr, CandidateTree::Paths::Later);
    while (!stack.empty() && !stop_) {
      Node& node = *stack.back();
      if (at.back() == node.entries.size()) {
        stack.pop_back();
        at.pop_back();
        if (!stack.empty()) stack.back()->kids.clear();
        continue;
      }
      CandidateTree::Entry& entry = node.entries[at.back()++];
      if (entry.folder) {
        node.kids.clear();
        node.kids.push_back(std::make_unique<Node>());
        Node& kid = *node.kids.back();
        kid.entries = tree_->read(entry, nullptr, CandidateTree::Paths::Later);
        stack.push_back(&kid);
        at.push_back(0);
        continue;
      }
      if (!put_inline(std::move(entry))) break;
    }
  }

  // Hands one item to the threads; false when the traversal is over.
  bool put(Item&& item) {
    if (stop_) return false;
    if (produced_ == kMostItems) {
      end_.cut = true;
      return false;
    }
    if (alone()) {
      if (produced_ == 0) started_ = std::chrono::steady_clock::now();
      ++produced_;
      Out out = work(item);
      const bool go_on = take_(item, out);
      // No thread runs yet: the items worked on here count as handed over and back.
      ++taken_;
      claimed_.store(produced_);
      published_.store(produced_, std::memory_order_release);
      handed_back_.store(taken_, std::memory_order_relaxed);
      if (!go_on) stop_ = true;
      return !stop_;
    }
    auto& block = blocks_[produced_ / Block::kSize];
    if (!block) {
      {
        std::lock_guard guard(lock_);
        if (!spare_.empty()) {
          block = std::move(spare_.back());
          spare_.pop_back();
        }
      }
      if (!block) block = std::make_unique<Block>();
    }
    block->items[produced_ % Block::kSize].emplace(std::move(item));
    ++produced_;
    if (produced_ % kBatch == 0 || produced_ < kBatch) {
      publish(false);
      take_ready(false);
      // The items handed over but not handed back yet stay within twice the window.
      if (produced_ > taken_ + 2 * kAhead) take_ready(true, produced_ - 2 * kAhead);
    }
    return !stop_;
  }

  void publish(bool last) {
    published_.store(produced_, std::memory_order_release);
    if (last) no_more_.store(true);
    wake_sleepers();
    more_workers();
  }

  // Wakes a thread waiting for work, if any; a thread that finds more work than its own
  // wakes the next, so that a batch does not wake every thread onto one lock at once.
  void wake_sleepers() {
    if (sleeping_.load() == 0) return;
    { std::lock_guard guard(lock_); }
    wake_workers_.notify_one();
  }

  // Whether the calling thread still works on the files alone.
  bool alone() {
    if (!alone_) return false;
    if (lent_ == 0 && taken_ == produced_ && produced_ < kFirstFiles &&
        (produced_ == 0 || std::chrono::steady_clock::now() - started_ < kFirstAlone))
      return true;
    alone_ = false;
    return false;
  }

  // Threads are asked for as work waits for them, once the calling thread no longer works
  // alone: two at first, then one more each time the calling thread has to wait for the
  // threads, so a search that ends after a few files starts few of them.
  void more_workers(bool waited = false) {
    if (alone_) return;
    const std::uint64_t waiting = produced_ - std::min(produced_, claimed_.load()) + queued_.load();
    const std::size_t wanted =
        std::min<std::uint64_t>({threads_, waiting, std::max<std::size_t>(2, lent_ + (waited ? 1 : 0))});
    // The workers open files below the root their caller holds, as the caller would.
    auto held = files::HeldRoot::current();
    while (lent_ < wanted && !short_of_threads_) {
      {
        std::lock_guard guard(lock_);
        ++working_;
      }
      const bool lent = lend_thread([this, held] {
        {
          files::HeldRoot::Share share(held);
          work_loop();
        }
        // The last this thread touches of the traversal: `finish` may end it once unlocked.
        std::lock_guard guard(lock_);
        if (--working_ == 0) all_done_.notify_all();
      });
      if (!lent) {
        // The system gives no more threads: the ones lent and the calling thread do the work.
        std::lock_guard guard(lock_);
        --working_;
        short_of_threads_ = true;
        break;
      }
      ++lent_;
    }
  }

  // Hands back the items worked on, in order, from the first not handed back yet; with
  // `wait`, waits for each one, else stops at the first not ready.
  bool take_ready(bool wait, std::uint64_t until = std::numeric_limits<std::uint64_t>::max()) {
    while (!stop_ && taken_ < std::min(produced_, until)) {
      auto& block = blocks_[taken_ / Block::kSize];
      const std::size_t k = taken_ % Block::kSize;
      if (!block->ready[k].load(std::memory_order_acquire)) {
        if (!wait) return true;
        handed_back_.store(taken_, std::memory_order_relaxed);
        wake_sleepers();
        if (lent_ < threads_) more_workers(true);
        // Works on the items no thread has taken yet, then waits on a bell that outlives the
        // blocks (a block is reused as soon as its last item is handed back), rung only by
        // the thread that finishes the awaited item, so the other items finished meanwhile
        // do not wake this thread.
        awaited_.store(taken_);
        for (;;) {
          if (block->ready[k].load()) break;
          if (help()) continue;
          const std::uint32_t seen = bell_.load();
          if (block->ready[k].load()) break;
          bell_.wait(seen);
        }
        awaited_.store(kNoneAwaited);
      }
      const bool go_on = take_(*block->items[k], *block->outs[k]);
      // Until the traversal is a long one the calling thread lets go of nothing the threads
      // made: freeing memory of another thread's heap waits for that heap's lock, and a
      // thread put to sleep there may wait milliseconds for a processor to wake it, while a
      // search that ends after its first files waits for this thread alone. A long one lets
      // each item go once handed back, so memory stays bounded.
      const bool long_one = long_run();
      if (long_one) {
        block->items[k].reset();
        block->outs[k].reset();
      }
      ++taken_;
      // A block all handed back is no longer touched by any thread: it is kept for the
      // files to come, since giving its pages back and faulting new ones in stalls every
      // thread of the process (the first is let go by a working thread).
      if (k + 1 == Block::kSize) {
        if (long_one) {
          for (auto& flag : block->ready) flag.store(0, std::memory_order_relaxed);
          std::lock_guard guard(lock_);
          spare_.push_back(std::move(block));
        } else {
          let_go(std::move(block), nullptr);
        }
      }
      if (taken_ % kBatch == 0) {
        handed_back_.store(taken_, std::memory_order_relaxed);
        wake_sleepers();
      }
      // One more thread for every few files handed back, up to the most.
      if (taken_ % kGrowEvery == 0 && lent_ < threads_) more_workers(true);
      if (!go_on) stop_ = true;
    }
    return !stop_;
  }

  // Lets go of a block's items and makes it ready for reuse.
  static void clear(Block& block) {
    for (auto& item : block.items) item.reset();
    for (auto& out : block.outs) out.reset();
    for (auto& flag : block.ready) flag.store(0, std::memory_order_relaxed);
  }

  // Hands a block handed back whole, or a folder walked, to the working threads to let go.
  void let_go(std::unique_ptr<Block> block, std::unique_ptr<Node> node) {
    // With no thread started yet, nothing contends: a walk over many folders and few
    // files keeps no folder it walked.
    if (lent_ == 0) {
      node.reset();
      if (block) {
        clear(*block);
        std::lock_guard guard(lock_);
        spare_.push_back(std::move(block));
      }
      return;
    }
    {
      std::lock_guard guard(lock_);
      if (block) to_clear_.push_back(std::move(block));
      if (node) to_free_.push_back(std::move(node));
      clearing_.store(to_clear_.size() + to_free_.size());
    }
    wake_sleepers();
  }

  // On a working thread: lets go of what the calling thread handed over to let go.
  void clear_handed_back() {
    std::vector<std::unique_ptr<Block>> blocks;
    std::vector<std::unique_ptr<Node>> nodes;
    {
      std::lock_guard guard(lock_);
      blocks.swap(to_clear_);
      nodes.swap(to_free_);
      clearing_.store(0);
    }
    nodes.clear();
    for (auto& block : blocks) clear(*block);
    std::lock_guard guard(lock_);
    for (auto& block : blocks) spare_.push_back(std::move(block));
  }

  // Works on the first item no thread has taken, on the calling thread; false when every
  // item handed over is taken. The calling thread that waits for an item does its share
  // rather than wait for the threads: on a busy machine a woken thread may wait
  // milliseconds for a processor.
  bool help() {
    std::uint64_t c = claimed_.load();
    while (c < produced_)
      if (claimed_.compare_exchange_weak(c, c + 1)) {
        work_on(c);
        return true;
      }
    return false;
  }

  // The calling thread's walk: folders in walk order, each once a thread has read it.
  void walk_tree(Node& top) {
    std::vector<Node*> stack{&top};
    std::vector<std::size_t> at{0}, kid_at{0};
    std::vector<bool> opened{false};
    while (!stack.empty() && !stop_) {
      Node& node = *stack.back();
      if (!opened.back()) {
        publish(false);
        if (!take_ready(false) || !wait_for(node)) break;
        opened.back() = true;
      }
      if (at.back() == node.entries.size()) {
        stack.pop_back();
        at.pop_back();
        kid_at.pop_back();
        opened.pop_back();
        // A folder is let go once walked (as a block is); its files live on in the blocks.
        if (!stack.empty()) {
          auto& walked = stack.back()->kids[kid_at.back() - 1];
          long_run() ? walked.reset() : let_go(nullptr, std::move(walked));
        }
        continue;
      }
      CandidateTree::Entry& entry = node.entries[at.back()++];
      if (entry.folder) {
        stack.push_back(node.kids[kid_at.back()++].get());
        at.push_back(0);
        kid_at.push_back(0);
        opened.push_back(false);
        continue;
      }
      if (!put(std::move(entry))) break;
    }
  }

  void read_folder(Node& node) {
    reading_.fetch_add(1);
    // Until the traversal is a long one its files get their paths as they are worked on, so
    // a search that ends after a few files never makes the rest; a long one reads every file
    // and makes them with the listing, as the working threads then do not contend for it.
    auto entries = tree_->read(node.folder, &quit_, long_run() ? CandidateTree::Paths::Now : CandidateTree::Paths::Later);
    reading_.fetch_sub(1);
    std::vector<std::unique_ptr<Node>> kids;
    for (auto& entry : entries) {
      if (!entry.folder) continue;
      kids.push_back(std::make_unique<Node>());
      kids.back()->folder = std::move(entry);
    }
    {
      std::lock_guard guard(lock_);
      node.entries = std::move(entries);
      node.kids = std::move(kids);
      // The first folder is read first.
      for (auto kid = node.kids.rbegin(); kid != node.kids.rend(); ++kid) to_read_.push_back(kid->get());
      queued_.store(to_read_.size());
      node.ready.store(true);
    }
    if (awaited_folder_.load() == &node) ring();
    wake_workers_.notify_all();
  }

  // Wakes the calling thread waiting on the bell.
  void ring() {
    bell_.fetch_add(1);
    bell_.notify_one();
  }

  // Reads the folder on this thread where no thread has taken it, or else waits for the
  // thread reading it, handing back the files searched meanwhile; false when the traversal
  // ended while waiting.
  bool wait_for(Node& node) {
    wake_sleepers();
    if (lent_ < threads_) more_workers(true);
    bool mine = false;
    {
      std::lock_guard guard(lock_);
      if (!node.taken) {
        node.taken = mine = true;
        if (const auto queued = std::find(to_read_.rbegin(), to_read_.rend(), &node); queued != to_read_.rend()) {
          to_read_.erase(std::next(queued).base());
          queued_.store(to_read_.size());
        }
      }
    }
    if (mine) {
      read_folder(node);
      return true;
    }
    // Waits on the bell, rung by the thread that reads the folder and by the one that
    // finishes the next file to hand back, with no timed wake-ups.
    awaited_folder_.store(&node);
    while (!node.ready.load()) {
      if (!take_ready(false)) {
        awaited_folder_.store(nullptr);
        return false;
      }
      if (help()) continue;
      const std::uint32_t seen = bell_.load();
      if (taken_ < produced_) awaited_.store(taken_);
      if (node.ready.load() || (taken_ < produced_ && blocks_[taken_ / Block::kSize]->ready[taken_ % Block::kSize].load())) {
        awaited_.store(kNoneAwaited);
        continue;
      }
      bell_.wait(seen);
      awaited_.store(kNoneAwaited);
    }
    awaited_folder_.store(nullptr);
    return true;
  }

  bool long_run() const { return handed_back_.load(std::memory_order_relaxed) >= kLongRun; }
  unsigned most_reading() const { return long_run() ? threads_ : std::max(1u, threads_ / 4); }
  std::uint64_t folder_first() const { return long_run() ? kFolderFirstLong : 1; }

  Node* next_folder() {
    std::lock_guard guard(lock_);
    if (to_read_.empty()) return nullptr;
    Node* node = to_read_.back();
    to_read_.pop_back();
    queued_.store(to_read_.size());
    node->taken = true;
    return node;
  }

  void work_on(std::uint64_t i) {
    Block& block = *blocks_[i / Block::kSize];
    const std::size_t k = i % Block::kSize;
    block.outs[k].emplace(work(*block.items[k]));
    block.ready[k].store(1);
    // The block may be let go from here on; only the traversal's own members are touched.
    if (awaited_.load() == i) ring();
  }

  void work_loop() {
    in_place::Reading scope;
    const std::uint64_t before = in_place::Reading::not_read_yet();
    for (;;) {
      if (quit_.load(std::memory_order_relaxed)) break;
      if (clearing_.load(std::memory_order_relaxed) > 0) clear_handed_back();
      const std::uint64_t p = published_.load(std::memory_order_acquire);
      std::uint64_t c = claimed_.load();
      const std::uint64_t waiting = p > c ? p - c : 0;
      const bool window = c < handed_back_.load(std::memory_order_relaxed) + kAhead;
      // Folders are read ahead by a few threads at a time, so that the files found first
      // are searched at once.
      if (queued_.load() > 0 && (!window || (waiting < folder_first() && reading_.load() < most_reading()))) {
        if (Node* node = next_folder()) {
          read_folder(*node);
          continue;
        }
      }
      if (waiting > 0 && window) {
        if (claimed_.compare_exchange_weak(c, c + 1)) {
          if (waiting > 1) wake_sleepers();
          work_on(c);
        }
        continue;
      }
      if (no_more_.load() && queued_.load() == 0 && c >= p) break;
      std::unique_lock guard(lock_);
      sleeping_.fetch_add(1);
      wake_workers_.wait(guard, [&] {
        const std::uint64_t now = published_.load(std::memory_order_acquire), got = claimed_.load();
        return quit_.load() || clearing_.load() > 0 || (!to_read_.empty() && reading_.load() < most_reading()) ||
               (now > got && got < handed_back_.load() + kAhead) ||
               (no_more_.load() && got >= now);
      });
      sleeping_.fetch_sub(1);
    }
    unread_ += in_place::Reading::not_read_yet() - before;
  }

  unsigned threads_;
  Work work_;
  Take take_;
  const CandidateTree* tree_ = nullptr;
  std::optional<in_place::Reading> scope_;
  TraversalEnd end_;
  std::vector<std::unique_ptr<Block>> spare_;  // under `lock_`: blocks handed back whole, for reuse
  // Under `lock_`: blocks handed back whole and folders walked, for a working thread to let go.
  std::vector<std::unique_ptr<Block>> to_clear_;
  std::vector<std::unique_ptr<Node>> to_free_;
  std::atomic<std::size_t> clearing_{0};
  std::vector<std::unique_ptr<Block>> blocks_ = std::vector<std::unique_ptr<Block>>(kMostItems / Block::kSize);
  std::uint64_t produced_ = 0;  // the calling thread's
  bool alone_ = true;           // the calling thread's: see `alone`
  std::chrono::steady_clock::time_point started_;
  bool stop_ = false;           // the calling thread's
  alignas(64) std::atomic<std::uint64_t> published_{0};
  alignas(64) std::atomic<std::uint64_t> claimed_{0};
  std::uint64_t taken_ = 0;     // the calling thread's: items handed back
  // What the working threads see of `taken_`, brought up to date once a batch so that the
  // calling thread does not write a line every thread reads on every item.
  alignas(64) std::atomic<std::uint64_t> handed_back_{0};
  std::atomic<bool> no_more_{false};
  std::atomic<bool> quit_{false};
  std::atomic<unsigned> sleeping_{0};
  static constexpr std::uint64_t kNoneAwaited = std::numeric_limits<std::uint64_t>::max();
  std::atomic<std::uint64_t> awaited_{kNoneAwaited};  // the item the calling thread waits for
  std::atomic<const Node*> awaited_folder_{nullptr};  // the folder it waits for
  std::atomic<std::uint32_t> bell_{0};                // rung for the awaited item, wrapping
  std::atomic<std::uint64_t> unread_{0};
  std::mutex lock_;
  std::condition_variable wake_workers_;
  std::vector<Node*> to_read_;  // under `lock_`; the last is read first
  std::atomic<std::size_t> queued_{0};
  std::atomic<unsigned> reading_{0};  // folders being read
  std::size_t lent_ = 0;              // the calling thread's: working threads asked for
  bool short_of_threads_ = false;     // the calling thread's: a thread could not be had
  std::size_t working_ = 0;           // under `lock_`: working threads not done yet
  std::condition_variable all_done_;
};

}  // namespace pemrik_core::walk
