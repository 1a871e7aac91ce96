// Running independent pieces of work side by side, as many at a time as the machine has cores.
#pragma once

#include <cstddef>
#include <functional>

namespace kelmo_core::parallel {

// Calls `work(i)` once for every i below `count`, on up to as many threads as the machine has
// cores (the calling thread is one of them), and returns when every call has returned. The
// calls must not depend on one another's order.
void for_each_index(size_t count, const std::function<void(size_t)>& work);

// The cores that no running process waits for, as the last minute's load average counts
// them, and at least 1: how many workers a piece of work can add without waiting for a core
// or making another program wait.
size_t idle_cores();

} // namespace kelmo_core::parallel
