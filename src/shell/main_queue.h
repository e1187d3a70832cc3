#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace kormal::shell {

// The one road from worker threads to the main thread. Jobs run on the main thread in the order
// in which they were posted, so a task's events always reach its page before its reply.
class MainQueue {
 public:
  using Job = std::function<void()>;

  // Called (from the posting thread) when a job lands in an empty queue; the GTK backend uses it to
  // schedule one drain on the main loop.
  void set_waker(std::function<void()> waker);

  // Any thread.
  void post(Job job);

  // Main thread: runs every job queued so far, oldest first. Jobs posted while draining wait for
  // the next drain. Returns how many ran.
  std::size_t drain();

 private:
  std::mutex mutex_;
  std::deque<Job> jobs_;
  std::function<void()> waker_;
};

}  // namespace kormal::shell
