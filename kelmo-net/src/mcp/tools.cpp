// The tool dispatch of the running server. No tool body is served yet, so every name is
// reported as unknown rather than answered with made-up results.
#include <fmt/format.h>

#include "kelmo_net/lang.h"
#include "kelmo_net/mcp.h"

namespace kelmo_net::mcp {
namespace {

kelmo_core::Error no_such_tool(std::string_view name) {
  return kelmo_core::Error(
      fmt::format(fmt::runtime(tr("没有这个工具:{}", "No such tool: {}")), name));
}

} // namespace

Result<std::string> call_tool(const Caller&, std::string_view name, const Json&) {
  return no_such_tool(name);
}

Result<WaitAnswer> wait_reply_tool(const Caller&, const Json&, const std::atomic<bool>&) {
  return no_such_tool("wait_reply");
}

} // namespace kelmo_net::mcp
