// Calls tools of `kelmo mcp` through the MCP client library that agents use
// (mcp_sdk_calls.cjs), in a working folder and environment of the test's choosing.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "keel/process.h"

namespace kelmo_test {

// The results of `calls` (a JSON array of [name, arguments] pairs), each {"isError":…,
// "text":…}. The client must end cleanly and the server print nothing on standard error.
inline nlohmann::ordered_json mcp_calls(const std::filesystem::path& cwd,
                                        const nlohmann::ordered_json& calls,
                                        std::vector<std::pair<std::string, std::string>> env,
                                        std::vector<std::string> env_remove = {}) {
  const std::filesystem::path script =
      std::filesystem::path(std::getenv("KELMO_TEST_SOURCE_DIR")) / "tests" / "mcp_sdk_calls.cjs";
  const auto r = keel::process::run(
      {.program = "node",
       .args = {script.string(), KELMO_EXE, KELMO_MCP_SDK_DIR, calls.dump()},
       .cwd = cwd.string(),
       .env_set = std::move(env),
       .env_remove = std::move(env_remove),
       .timeout = std::chrono::seconds(120)});
  if (!r)
    throw std::runtime_error(r.error().to_string());
  EXPECT_EQ(r->exit_code, 0) << r->out << r->err;
  const auto seen = nlohmann::ordered_json::parse(r->out);
  EXPECT_EQ(seen["errors"].dump(), "[]");
  EXPECT_EQ(seen["stderr"], "");
  return seen["results"];
}

} // namespace kelmo_test
