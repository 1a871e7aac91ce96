// The server loop: lines in, replies out, `wait_reply` calls on threads of their own.
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "kelmo_core/json_strict.h"
#include "keel/text.h"
#include "kelmo_net/lang.h"
#include "kelmo_net/ledger.h"
#include "kelmo_net/mcp.h"

namespace kelmo_net::mcp {
namespace {

namespace text = keel::text;
using kelmo_core::json_strict::member;
using kelmo_core::json_strict::string_or_empty;

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

constexpr std::string_view kProtocolVersion = "2025-06-18";

Json reply(const Json& id, Json result) {
  Json r = Json::object();
  r["jsonrpc"] = "2.0";
  r["id"] = id;
  r["result"] = std::move(result);
  return r;
}

Json error_reply(const Json& id, int code, std::string message) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = std::move(message);
  Json r = Json::object();
  r["jsonrpc"] = "2.0";
  r["id"] = id;
  r["error"] = std::move(error);
  return r;
}

// The result of a tool call: its one text, and whether the tool failed.
Json tool_result(std::string text, bool is_error) {
  Json item = Json::object();
  item["type"] = "text";
  item["text"] = std::move(text);
  Json r = Json::object();
  r["content"] = Json::array({std::move(item)});
  r["isError"] = is_error;
  return r;
}

Json initialize_result(const Json* params) {
  const Json* asked = params ? member(*params, "protocolVersion") : nullptr;
  Json server = Json::object();
  server["name"] = "kelmo";
  server["version"] = "0.1.0";
  Json capabilities = Json::object();
  capabilities["tools"] = Json::object();
  Json r = Json::object();
  r["protocolVersion"] = asked && asked->is_string() ? *asked : Json(kProtocolVersion);
  r["capabilities"] = std::move(capabilities);
  r["serverInfo"] = std::move(server);
  r["instructions"] = instructions();
  return r;
}

// The "arguments" of a tool call; an empty object when absent.
Json arguments_of(const Json* params) {
  const Json* args = params ? member(*params, "arguments") : nullptr;
  return args ? *args : Json::object();
}

// The line's JSON value; a discarded value when it is not JSON or nests too deep.
Json parse_line(std::string_view line) {
  return keel::json::parse(line).value_or(Json(Json::value_t::discarded));
}

// Standard output shared by the reading thread and the wait threads: each reply is one whole
// line, written at once under the lock.
class Output {
public:
  explicit Output(int fd) : fd_(fd) {}

  // A failed write is dropped: the client has gone, and input decides when to stop.
  void write(const Json& message) {
    std::string line = keel::json::compact(message);
    line += '\n';
    std::lock_guard lock(mutex_);
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return;
      done += static_cast<size_t>(n);
    }
  }

private:
  int fd_;
  std::mutex mutex_;
};

// The waits still running, by request id, with their cancel flags.
class Waits {
public:
  void add(const Json& id, CancelFlag flag) {
    std::lock_guard lock(mutex_);
    entries_.push_back({id, std::move(flag)});
  }

  // Sets the flag of every wait with this id (several may share one).
  void cancel(const Json& id) {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_)
      if (json_equal(e.id, id))
        e.cancel->store(true);
  }

  void cancel_all() {
    std::lock_guard lock(mutex_);
    for (auto& e : entries_)
      e.cancel->store(true);
  }

  // Removes every wait with this id.
  void remove(const Json& id) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return json_equal(e.id, id); });
  }

private:
  struct Entry {
    Json id;
    CancelFlag cancel;
  };
  std::mutex mutex_;
  std::vector<Entry> entries_;
};

// A teammate's reply that came after its wait was cancelled goes to the ledger as a message
// for the caller, which the agent gets at its next step. Nobody is left to hear of a failure.
void keep_late_reply(const Caller& caller, const std::string& reply_text) {
  auto db = ledger::Ledger::open_default();
  if (!db)
    return;
  (void)db->start_link({.from_session = "team:wait_reply",
                        .from_workdir = caller.workdir,
                        .action = ledger::LinkAction::Tell,
                        .to_session = caller.session,
                        .to_workdir = caller.workdir,
                        .question = reply_text,
                        .status = ledger::LinkStatus::Pending});
}

// What a tool call that threw answers: the exception's own message.
std::string broken_tool_message() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return std::string(tr("工具出错了", "The tool failed"));
  }
}

// The body of a wait thread.
void run_wait(const WaitReplyTool& tool, const Caller& caller, const Json& id, const Json& args,
              const CancelFlag& flag, Waits& waits, Output& out) {
  std::string answer_text;
  bool is_error = false;
  bool replied = false;
  try {
    auto answer = tool(caller, args, *flag);
    if (answer) {
      answer_text = std::move(answer->text);
      replied = answer->replied;
    } else {
      answer_text = answer.error().to_string();
      is_error = true;
    }
  } catch (...) {
    // A tool that broke down still answers, or its client would wait for ever.
    answer_text = broken_tool_message();
    is_error = true;
  }
  const bool cancelled = flag->load();
  if (cancelled && replied)
    keep_late_reply(caller, answer_text);
  waits.remove(id);
  if (!cancelled)
    out.write(reply(id, tool_result(std::move(answer_text), is_error)));
}

// Standard input cut into lines: a line feed ends one, a carriage return before it is
// dropped, and a last line without a line feed still counts.
class LineReader {
public:
  explicit LineReader(int fd) : fd_(fd) {}

  // The next line; none at the end of input or after a read error.
  std::optional<std::string> next() {
    for (;;) {
      const size_t nl = buffer_.find('\n', scanned_);
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        scanned_ = 0;
        if (!line.empty() && line.back() == '\r')
          line.pop_back();
        return line;
      }
      scanned_ = buffer_.size();
      if (ended_)
        return std::nullopt;
      char chunk[65536];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0) {
        ended_ = true;
        return std::nullopt;
      }
      if (n == 0) {
        ended_ = true;
        if (buffer_.empty())
          return std::nullopt;
        std::string line = std::move(buffer_);
        buffer_.clear();
        scanned_ = 0;
        if (line.back() == '\r')
          line.pop_back();
        return line;
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

private:
  int fd_;
  std::string buffer_;
  size_t scanned_ = 0; // bytes of buffer_ known to hold no line feed
  bool ended_ = false;
};

// Integers by value, whether nlohmann stored them signed or unsigned.
bool integers_equal(const Json& a, const Json& b) {
  const bool a_neg = a.is_number_unsigned() ? false : a.get<int64_t>() < 0;
  const bool b_neg = b.is_number_unsigned() ? false : b.get<int64_t>() < 0;
  if (a_neg || b_neg)
    return a_neg && b_neg && a.get<int64_t>() == b.get<int64_t>();
  return a.get<uint64_t>() == b.get<uint64_t>();
}

} // namespace

bool json_equal(const Json& a, const Json& b) {
  if (a.is_number_integer() && b.is_number_integer())
    return integers_equal(a, b);
  if (a.type() != b.type())
    return false;
  switch (a.type()) {
  case Json::value_t::null:
    return true;
  case Json::value_t::boolean:
    return a.get<bool>() == b.get<bool>();
  case Json::value_t::number_float:
    return a.get<double>() == b.get<double>();
  case Json::value_t::string:
    return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
  case Json::value_t::array: {
    if (a.size() != b.size())
      return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!json_equal(a[i], b[i]))
        return false;
    return true;
  }
  case Json::value_t::object: {
    if (a.size() != b.size())
      return false;
    for (const auto& [key, value] : a.items()) {
      auto other = b.find(key);
      if (other == b.end() || !json_equal(value, *other))
        return false;
    }
    return true;
  }
  case Json::value_t::binary:
    return a == b;
  default: // a discarded value equals nothing
    return false;
  }
}

std::optional<Json> handle(const Caller& caller, const Json& request, const CallTool& call) {
  const Json* id = member(request, "id");
  if (!id)
    return std::nullopt;
  const std::string method = string_or_empty(request, "method");
  const Json* params = member(request, "params");
  if (method == "ping")
    return reply(*id, Json::object());
  if (method == "initialize")
    return reply(*id, initialize_result(params));
  if (method == "tools/list") {
    Json result = Json::object();
    result["tools"] = tools();
    return reply(*id, std::move(result));
  }
  if (method == "tools/call") {
    const std::string name = params ? string_or_empty(*params, "name") : std::string();
    try {
      auto answer = call(caller, name, arguments_of(params));
      return reply(*id, answer ? tool_result(std::move(*answer), false)
                               : tool_result(answer.error().to_string(), true));
    } catch (...) {
      return reply(*id, tool_result(broken_tool_message(), true));
    }
  }
  return error_reply(*id, -32601, "method not found: " + method);
}

int serve(const CallTool& call, const WaitReplyTool& wait, int in, int out_fd) {
  Caller caller = Caller::from_env();
  Output out(out_fd);
  Waits waits;
  std::vector<std::thread> threads;
  LineReader reader(in);

  while (auto line = reader.next()) {
    // Input that is not UTF-8 ends the session like the end of input.
    if (!text::is_valid_utf8(*line))
      break;
    if (text::trim(*line).empty())
      continue;
    const Json request = parse_line(*line);
    if (request.is_discarded()) {
      out.write(error_reply(nullptr, -32700, "parse error"));
      continue;
    }
    if (caller.session.empty())
      if (auto session = session_by_agent_pid(caller.workdir))
        caller.session = std::move(*session);

    const std::string method = string_or_empty(request, "method");
    const Json* params = member(request, "params");
    if (method == "notifications/cancelled") {
      const Json* target = params ? member(*params, "requestId") : nullptr;
      waits.cancel(target ? *target : Json());
      continue;
    }
    const Json* id = member(request, "id");
    if (method == "tools/call" && id && params &&
        string_or_empty(*params, "name") == "wait_reply") {
      auto flag = std::make_shared<std::atomic<bool>>(false);
      waits.add(*id, flag);
      try {
        threads.emplace_back([&wait, &waits, &out, caller, id = *id, args = arguments_of(params),
                              flag] { run_wait(wait, caller, id, args, flag, waits, out); });
      } catch (const std::exception& e) {
        waits.remove(*id);
        const std::string message = fmt::format(
            fmt::runtime(tr("无法启动等待线程:{}", "Could not start the wait thread: {}")),
            e.what());
        out.write(reply(*id, tool_result(message, true)));
      }
      continue;
    }
    if (auto r = handle(caller, request, call))
      out.write(*r);
  }

  waits.cancel_all();
  for (std::thread& t : threads)
    t.join();
  return 0;
}

int serve() {
  return serve(call_tool, wait_reply_tool, STDIN_FILENO, STDOUT_FILENO);
}

} // namespace kelmo_net::mcp
