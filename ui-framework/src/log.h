// The framework's logging: spdlog, with fmt's formatting loop declared compiled once (in
// keel/result.h). spdlog's calls reach that loop, and a unit that had not seen the declaration
// compiled it again with the writer of every argument type: 14 s of each batch of the framework.
#pragma once

#include <spdlog/spdlog.h>

#include "keel/result.h"
