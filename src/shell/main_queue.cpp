#include "shell/main_queue.h"

#include <utility>

namespace kormal::shell {

void MainQueue::set_waker(std::function<void()> waker) {
  std::lock_guard lock(mutex_);
  waker_ = std::move(waker);
}

void MainQueue::post(Job job) {
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    const bool was_empty = jobs_.empty();
    jobs_.push_back(std::move(job));
    if (was_empty) wake = waker_;
  }
  // Outside the lock: the waker may take locks of its own.
  if (wake) wake();
}

std::size_t MainQueue::drain() {
  std::deque<Job> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(jobs_);
  }
  for (auto& job : batch) job();
  return batch.size();
}

}  // namespace kormal::shell
