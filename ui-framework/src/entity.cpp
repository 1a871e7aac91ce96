#include "uifw/entity.h"

namespace uifw::detail {

bool EntityCell::try_retain_strong() {
  uint32_t n = strong_.load(std::memory_order_relaxed);
  while (n != 0) {
    if (strong_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel))
      return true;
  }
  return false;
}

void EntityCell::release_strong() {
  if (strong_.fetch_sub(1, std::memory_order_acq_rel) != 1)
    return;
  std::function<void()> request;
  {
    std::lock_guard lock(registry_->mu);
    // After shutdown the application has already destroyed every value.
    if (registry_->closed)
      return;
    retain_ref(); // the dropped list's reference, released by the application
    registry_->dropped.push_back(this);
    if (!registry_->flush_requested) {
      registry_->flush_requested = true;
      request = registry_->request_flush;
    }
  }
  if (request)
    request();
}

void EntityCell::release_ref() {
  if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete this;
}

} // namespace uifw::detail
