/*
 * Drives coroutines as tasks on a dispatcher. A wake queues a run, the run resumes the coroutine
 * at its stored point, and the state afterwards decides whether the task idles, is queued again,
 * finishes or is torn down. State changes happen under the task's mutex, while resuming,
 * dispatching and destroying frames happen outside it. The executor state holds its tasks weakly,
 * so that shutdown can cancel those still alive.
 */
#include "uifw/executor.h"

#include <algorithm>

namespace uifw::detail {

TaskCore::TaskCore(Dispatcher& dispatcher, bool background)
    : dispatcher_(&dispatcher), background_(background) {}

TaskCore::~TaskCore() {
  // A finished task keeps its frame (the result lives in it) until the last handle goes.
  if (root_)
    root_.destroy();
}

void TaskCore::start(std::coroutine_handle<> root, std::shared_ptr<void> keep_alive) {
  {
    std::lock_guard lock(mu_);
    root_ = root;
    resume_at_ = root;
    keep_alive_ = std::move(keep_alive);
  }
  wake();
}

void TaskCore::schedule() {
  // The queued closure owns a reference, so the core outlives its handles until the run has
  // happened.
  auto self = shared_from_this();
  if (background_) {
    dispatcher_->dispatch_background([self] { self->run(); });
  } else {
    dispatcher_->dispatch([self] { self->run(); });
  }
}

void TaskCore::wake() {
  {
    std::lock_guard lock(mu_);
    // Wakes merge: an idle task is queued once, a running one is only flagged so that `run` queues
    // it again, and in the other states the wake is dropped.
    switch (state_) {
    case State::Idle:
      state_ = State::Scheduled;
      break;
    case State::Running:
      woken_while_running_ = true;
      return;
    default:
      return;
    }
  }
  schedule();
}

void TaskCore::run() {
  std::coroutine_handle<> h;
  {
    std::lock_guard lock(mu_);
    if (state_ != State::Scheduled)
      return;
    state_ = State::Running;
    h = resume_at_;
  }
  // Resumed without the lock, since the coroutine's end is reported through `root_finished`, which
  // takes it.
  h.resume();

  std::shared_ptr<TaskCore> waiter;
  std::exception_ptr unobserved;
  bool reschedule = false;
  bool destroy = false;
  {
    std::lock_guard lock(mu_);
    // Completion is tested first, so a wake that arrived during the last run cannot resume a
    // finished coroutine.
    if (root_done_) {
      state_ = cancel_after_run_ ? State::Cancelled : State::Done;
      waiter = std::move(waiter_);
      if (detached_)
        unobserved = error_;
      destroy = cancel_after_run_;
    } else if (cancel_after_run_) {
      state_ = State::Cancelled;
      destroy = true;
    } else if (woken_while_running_) {
      woken_while_running_ = false;
      state_ = State::Scheduled;
      reschedule = true;
    } else {
      state_ = State::Idle;
    }
  }
  if (destroy)
    destroy_frame();
  if (reschedule)
    schedule();
  if (waiter)
    waiter->wake();
  if (unobserved)
    std::rethrow_exception(unobserved);
}

void TaskCore::cancel() {
  {
    std::lock_guard lock(mu_);
    waiter_.reset();
    switch (state_) {
    // A frame cannot be destroyed while it executes, so `run` does it once the coroutine has
    // suspended or ended.
    case State::Running:
      cancel_after_run_ = true;
      return;
    case State::Cancelled:
      return;
    // Covers finished tasks too, whose frame and result go now. A run still in the queue finds the
    // state changed and returns.
    default:
      state_ = State::Cancelled;
    }
  }
  destroy_frame();
}

void TaskCore::destroy_frame() {
  std::coroutine_handle<> root;
  std::shared_ptr<void> keep_alive;
  {
    std::lock_guard lock(mu_);
    root = std::exchange(root_, {});
    resume_at_ = {};
    keep_alive = std::move(keep_alive_);
  }
  // The frame's destructors may cancel other tasks or drop handles; run them unlocked, and
  // before what the frame's code refers to.
  if (root)
    root.destroy();
  keep_alive.reset();
}

void TaskCore::detach() {
  std::lock_guard lock(mu_);
  detached_ = true;
}

bool TaskCore::finished() const {
  std::lock_guard lock(mu_);
  return state_ == State::Done;
}

// False means the task is already done and nothing was stored. `run` takes the waiter under the
// same lock that marks the task done, so a stored waiter is not missed.
bool TaskCore::add_waiter(std::shared_ptr<TaskCore> waiter) {
  std::lock_guard lock(mu_);
  if (state_ == State::Done)
    return false;
  waiter_ = std::move(waiter);
  return true;
}

void TaskCore::root_finished(std::exception_ptr error) {
  std::lock_guard lock(mu_);
  root_done_ = true;
  error_ = std::move(error);
}

void TaskCore::sleep_until(std::coroutine_handle<> h, Instant deadline) {
  suspend_at(h);
  dispatcher_->dispatch_after(deadline, [self = shared_from_this()] { self->wake(); });
}

std::shared_ptr<TaskCore> ExecutorState::new_core(bool background) {
  auto core = std::make_shared<TaskCore>(*dispatcher, background);
  std::lock_guard lock(mu);
  // The core comes back cancelled: a later `start` stores the frame, but its wake does nothing and
  // the destructor frees it.
  if (shut_down) {
    core->cancel();
    return core;
  }
  if (live.size() >= prune_at) {
    std::erase_if(live, [](const std::weak_ptr<TaskCore>& w) { return w.expired(); });
    // With 100 tasks left after pruning, the next sweep waits for 200, which keeps the cost per
    // new task small.
    prune_at = std::max<std::size_t>(64, live.size() * 2);
  }
  live.push_back(core);
  return core;
}

void ExecutorState::shutdown() {
  std::vector<std::weak_ptr<TaskCore>> tasks;
  {
    std::lock_guard lock(mu);
    shut_down = true;
    // Taken out of the lock's reach first, because cancelling runs frame destructors that may come
    // back to this executor.
    tasks.swap(live);
  }
  for (auto& weak : tasks) {
    if (auto core = weak.lock())
      core->cancel();
  }
}

} // namespace uifw::detail
