/*
 * Hands out one ledger connection for as long as the path still leads to the same file.
 */
#include "state/kept_ledger.h"

#include <sys/stat.h>

namespace kelmo::state {
using kelmo_net::ledger::Ledger;

keel::Result<Ledger*> KeptLedger::get() {
  struct stat st {};
  const auto path = kelmo_net::ledger::default_path();
  const bool found = path && ::stat(path->c_str(), &st) == 0;
  const std::pair<uint64_t, uint64_t> file{st.st_dev, st.st_ino};
  if (found && ledger_ && file == file_)
    return &*ledger_;
  ledger_.reset();
  auto opened = Ledger::open_default(false);
  if (!opened)
    return std::move(opened).error();
  ledger_.emplace(std::move(*opened));
  // Read before opening, so a file swapped in meanwhile differs at the next call.
  file_ = file;
  return &*ledger_;
}

} // namespace kelmo::state
