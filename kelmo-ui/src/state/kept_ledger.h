// A ledger connection that a state's periodic reads keep across ticks: opening the file (and
// checking its schema) costs more than the reading a tick does.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "keel/result.h"
#include "kelmo_net/ledger.h"

namespace kelmo::state {

class KeptLedger {
public:
  // The kept connection, opened again when the file at the ledger's path is another one than
  // it opened (replaced, or made anew after being removed). Never creates the ledger. The
  // caller holds `mu`.
  keel::Result<kelmo_net::ledger::Ledger*> get();
  // Drops the connection after a failed read, so the next get() opens the file afresh. The
  // caller holds `mu`.
  void drop() { ledger_.reset(); }

  std::mutex mu; // one reader at a time: a Ledger serves one thread

private:
  std::optional<kelmo_net::ledger::Ledger> ledger_;
  std::pair<uint64_t, uint64_t> file_{}; // device and inode of the file it opened
};

} // namespace kelmo::state
