// Executors: asynchronous work of the application as C++20 coroutines.
//
// A coroutine returning `Async<T>` is lazy work. Spawned on an executor it becomes a `Task<T>`:
// a handle that cancels the work when it is dropped (the coroutine frame is destroyed at its
// current suspension point, so nothing after it runs) unless `detach()` was called. Inside a
// coroutine, `co_await` another `Async<T>`, a `Task<T>` (its result) or a `Timer`.
//
//   Task<int> t = cx.background_executor().spawn([] { return expensive(); });
//   Task<void> u = cx.foreground_executor().spawn([&]() -> Async<void> {
//     co_await cx.background_executor().timer(std::chrono::milliseconds(500));
//     int v = co_await std::move(t);   // resumes on the UI thread
//   });
//
// The foreground executor runs tasks on the UI thread; the background executor on a thread
// pool (or, under the test scheduler, on the same single thread, deterministically). A task
// always resumes on the executor it was spawned on. Timers and `now()` read the framework's
// clock, which the test scheduler fakes.
#pragma once

#include "uifw/check.h"

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace uifw {

using Duration = std::chrono::steady_clock::duration;
using Instant = std::chrono::steady_clock::time_point;

// Where executors put their work; a platform supplies one (the Qt event loop with a thread pool,
// the headless loop, the test scheduler). Every method may be called from any thread.
class Dispatcher {
public:
  using Runnable = std::function<void()>;

  virtual ~Dispatcher() = default;
  // Runs `r` on the UI thread, after the runnables dispatched before it.
  virtual void dispatch(Runnable r) = 0;
  // Runs `r` on some background thread.
  virtual void dispatch_background(Runnable r) = 0;
  // Runs `r` once the clock has reached `deadline`; `r` must be cheap and thread-safe.
  virtual void dispatch_after(Instant deadline, Runnable r) = 0;
  // The framework's monotonic clock.
  virtual Instant now() const = 0;
  virtual bool is_main_thread() const = 0;
  // True for the deterministic test scheduler.
  virtual bool is_test() const { return false; }
};

template <class T = void> class Async;
template <class T = void> class Task;

namespace detail {

class TaskCore;
struct ExecutorState;

struct FinalAwaiter;

struct PromiseCommon {
  TaskCore* core = nullptr;             // the task this coroutine runs in
  std::coroutine_handle<> continuation; // the coroutine awaiting this one, if any
  std::exception_ptr error;

  std::suspend_always initial_suspend() const noexcept { return {}; }
  FinalAwaiter final_suspend() const noexcept;
  void unhandled_exception() noexcept { error = std::current_exception(); }
  void rethrow_if_failed() const {
    if (error)
      std::rethrow_exception(error);
  }
};

template <class T> struct Promise : PromiseCommon {
  std::optional<T> value;

  Async<T> get_return_object() noexcept;
  template <class U> void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
  T take() {
    rethrow_if_failed();
    return std::move(*value);
  }
};

template <> struct Promise<void> : PromiseCommon {
  Async<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void take() const { rethrow_if_failed(); }
};

// One spawned task: owns the root coroutine frame and schedules it on its executor when woken.
// Thread-safe; a wake while the task runs makes it run once more afterwards.
class TaskCore : public std::enable_shared_from_this<TaskCore> {
public:
  TaskCore(Dispatcher& dispatcher, bool background);
  ~TaskCore();
  TaskCore(const TaskCore&) = delete;
  TaskCore& operator=(const TaskCore&) = delete;

  // Takes the root frame and what its code refers to, and schedules the first run.
  void start(std::coroutine_handle<> root, std::shared_ptr<void> keep_alive);
  // Schedules a run unless the task is running (then it runs again afterwards), finished or
  // cancelled.
  void wake();
  // Destroys the frame at its suspension point (after the current run when running).
  void cancel();
  // The task's result will be read by nobody: an exception escaping it is rethrown to the
  // executor's caller.
  void detach();
  bool finished() const;
  // Where to resume on the next wake; set by an awaiter as the task suspends.
  void suspend_at(std::coroutine_handle<> h) { resume_at_ = h; }
  // Wakes `waiter` once this task finishes; false when it already has.
  bool add_waiter(std::shared_ptr<TaskCore> waiter);
  // Called from the root coroutine's final suspension.
  void root_finished(std::exception_ptr error);
  std::coroutine_handle<> root() const { return root_; }
  // Suspends the running coroutine `h` until the clock reaches `deadline`.
  void sleep_until(std::coroutine_handle<> h, Instant deadline);

private:
  enum class State { Idle, Scheduled, Running, Done, Cancelled };
  void schedule();
  void run();
  void destroy_frame();

  mutable std::mutex mu_;
  State state_ = State::Idle;
  bool woken_while_running_ = false;
  bool cancel_after_run_ = false;
  bool root_done_ = false;
  bool detached_ = false;
  std::exception_ptr error_;
  Dispatcher* dispatcher_;
  bool background_;
  std::coroutine_handle<> root_;
  std::coroutine_handle<> resume_at_;
  std::shared_ptr<void> keep_alive_;
  std::shared_ptr<TaskCore> waiter_;
};

struct FinalAwaiter {
  bool await_ready() const noexcept { return false; }
  template <class P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) const noexcept {
    PromiseCommon& p = h.promise();
    if (p.continuation)
      return p.continuation;
    p.core->root_finished(p.error);
    return std::noop_coroutine();
  }
  void await_resume() const noexcept {}
};

inline FinalAwaiter PromiseCommon::final_suspend() const noexcept {
  return {};
}

// The executors of one application: the dispatcher and every live task, so that shutting the
// application down cancels them all.
struct ExecutorState {
  explicit ExecutorState(Dispatcher& d) : dispatcher(&d) {}
  // A new task core, registered for cancellation at shutdown.
  std::shared_ptr<TaskCore> new_core(bool background);
  // Cancels every live task; tasks spawned afterwards never run.
  void shutdown();

  Dispatcher* dispatcher;
  std::mutex mu;
  std::vector<std::weak_ptr<TaskCore>> live;
  std::size_t prune_at = 64;
  bool shut_down = false;
};

template <class T> struct IsAsync : std::false_type {};
template <class T> struct IsAsync<Async<T>> : std::true_type { using value_type = T; };

template <class Fn> auto call_plain(Fn* f) -> Async<std::invoke_result_t<Fn&>> {
  if constexpr (std::is_void_v<std::invoke_result_t<Fn&>>) {
    (*f)();
    co_return;
  } else {
    co_return (*f)();
  }
}

// Lets the application bind a task to the lifetime of an entity or a window.
struct TaskAccess {
  template <class T> static std::shared_ptr<TaskCore> core(const Task<T>& t) { return t.core_; }
};

// Spawns `f`: an `Async<T>`, a callable returning one, or a plain callable returning T (run as
// the task's only step).
template <class F> auto spawn_on(ExecutorState& ex, bool background, F&& f);

} // namespace detail

// Lazy asynchronous work, the return type of the framework's coroutines. Runs when spawned or
// awaited; awaiting runs it inline in the awaiting task. Move-only; await each one once.
template <class T> class [[nodiscard]] Async {
public:
  using promise_type = detail::Promise<T>;

  Async(Async&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Async& operator=(Async&&) = delete;
  ~Async() {
    if (h_)
      h_.destroy();
  }

  bool await_ready() const noexcept { return false; }
  template <class P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
    h_.promise().core = parent.promise().core;
    h_.promise().continuation = parent;
    return h_;
  }
  T await_resume() { return h_.promise().take(); }

private:
  friend promise_type;
  template <class F> friend auto detail::spawn_on(detail::ExecutorState&, bool, F&&);
  explicit Async(std::coroutine_handle<promise_type> h) : h_(h) {}
  std::coroutine_handle<promise_type> release() { return std::exchange(h_, {}); }

  std::coroutine_handle<promise_type> h_;
};

namespace detail {
template <class T> Async<T> Promise<T>::get_return_object() noexcept {
  return Async<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Async<void> Promise<void>::get_return_object() noexcept {
  return Async<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
} // namespace detail

// A spawned task. Dropping it cancels the work; `detach()` lets it run to the end unowned.
// Awaiting it from another coroutine yields its result (a cancelled task never completes).
template <class T> class [[nodiscard]] Task {
public:
  // An empty handle, owning nothing.
  Task() = default;
  Task(Task&&) noexcept = default;
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      cancel();
      core_ = std::move(o.core_);
    }
    return *this;
  }
  ~Task() { cancel(); }

  void detach() {
    if (core_)
      core_->detach();
    core_.reset();
  }
  bool is_empty() const { return core_ == nullptr; }
  bool is_ready() const { return core_ && core_->finished(); }
  // The result of a finished task, moved out; rethrows what the task's body threw.
  T get() {
    check(is_ready(), "Task::get on a task that has not finished");
    auto h = std::coroutine_handle<detail::Promise<T>>::from_address(core_->root().address());
    return h.promise().take();
  }

  bool await_ready() const noexcept { return is_ready(); }
  template <class P> bool await_suspend(std::coroutine_handle<P> h) {
    check(core_ != nullptr, "awaiting an empty Task");
    detail::TaskCore* me = h.promise().core;
    me->suspend_at(h);
    return core_->add_waiter(me->shared_from_this());
  }
  T await_resume() { return get(); }

private:
  template <class F> friend auto detail::spawn_on(detail::ExecutorState&, bool, F&&);
  friend struct detail::TaskAccess;
  explicit Task(std::shared_ptr<detail::TaskCore> core) : core_(std::move(core)) {}
  void cancel() {
    if (core_)
      core_->cancel();
    core_.reset();
  }

  std::shared_ptr<detail::TaskCore> core_;
};

// Completes once the framework's clock reaches its deadline; await it from a task.
class [[nodiscard]] Timer {
public:
  explicit Timer(Instant deadline) : deadline_(deadline) {}
  Instant deadline() const { return deadline_; }

  bool await_ready() const noexcept { return false; }
  template <class P> void await_suspend(std::coroutine_handle<P> h) {
    h.promise().core->sleep_until(h, deadline_);
  }
  void await_resume() const noexcept {}

private:
  Instant deadline_;
};

namespace detail {

// What both executors offer; they differ only in where their tasks run.
template <bool Background> class Executor {
public:
  explicit Executor(std::shared_ptr<ExecutorState> state) : state_(std::move(state)) {}

  // `f`: an `Async<T>`, a callable returning one, or a plain callable returning T.
  template <class F> auto spawn(F&& f) const {
    return spawn_on(*state_, Background, std::forward<F>(f));
  }
  Timer timer(Duration d) const { return Timer(now() + d); }
  // The framework's clock.
  Instant now() const { return state_->dispatcher->now(); }
  bool is_test_scheduler() const { return state_->dispatcher->is_test(); }

private:
  std::shared_ptr<ExecutorState> state_;
};

} // namespace detail

// Runs tasks on the UI thread. Cheap to copy.
class ForegroundExecutor : public detail::Executor<false> {
public:
  using Executor::Executor;
};

// Runs tasks on the thread pool (one thread under the test scheduler). Cheap to copy. Work
// given to it must not touch UI-thread state (entity values, windows, globals).
class BackgroundExecutor : public detail::Executor<true> {
public:
  using Executor::Executor;
};

namespace detail {

template <class F> auto spawn_on(ExecutorState& ex, bool background, F&& f) {
  using Fn = std::decay_t<F>;
  if constexpr (IsAsync<Fn>::value) {
    using T = typename IsAsync<Fn>::value_type;
    std::shared_ptr<TaskCore> core = ex.new_core(background);
    auto h = f.release();
    h.promise().core = core.get();
    core->start(h, nullptr);
    return Task<T>(std::move(core));
  } else {
    static_assert(std::is_invocable_v<Fn&>, "spawn takes an Async<T> or a callable");
    using R = std::invoke_result_t<Fn&>;
    auto holder = std::make_shared<Fn>(std::forward<F>(f));
    auto make = [&] {
      if constexpr (IsAsync<R>::value) {
        return (*holder)();
      } else {
        return call_plain(holder.get());
      }
    };
    auto work = make();
    using T = typename IsAsync<decltype(work)>::value_type;
    std::shared_ptr<TaskCore> core = ex.new_core(background);
    auto h = work.release();
    h.promise().core = core.get();
    core->start(h, std::move(holder));
    return Task<T>(std::move(core));
  }
}

} // namespace detail
} // namespace uifw
