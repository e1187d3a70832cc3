#pragma once

#include <cstddef>
#include <functional>

namespace kormal::shell {

// The process's one pool of worker threads: created by the first spawn, one worker per logical
// processor (at least one), never shut down. Tasks are detached: nothing waits for them or cancels
// them, and a task waits for a free worker when every worker is busy. What a task throws ends that
// task only: it is written to standard error and the worker goes on.
void spawn_task(std::function<void()> task);

// Workers of the run time; 0 while no task has been spawned yet.
std::size_t task_runtime_workers();

}  // namespace kormal::shell
