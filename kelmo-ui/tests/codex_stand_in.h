// A stand-in `codex` for tests, written as a python3 script beside its logs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "kelmo_test/fixture.h"

namespace kelmo_test {

// Answers like Codex: every call is appended to "calls". `mcp add` and `mcp remove` only log
// (a file "fail-add" makes `add` fail). `app-server` speaks JSON-RPC lines: hooks/list reads
// $CODEX_HOME/hooks.json and gives each handler a key, a hash of its entry and its trust from
// "trust.json"; config/batchWrite is logged to "batch" and merged into "trust.json". A file
// "mode" makes hooks/list unknown ("unknown"), answer garbage ("garbage") or hang ("hang"),
// or config/batchWrite fail ("refuse").
inline constexpr std::string_view kCodexStandIn = R"PY(#!/usr/bin/env python3
import hashlib, json, os, sys, time
here = os.path.dirname(os.path.abspath(__file__))
def path(name): return os.path.join(here, name)
with open(path("calls"), "a") as f: f.write(" ".join(sys.argv[1:]) + "\n")
if sys.argv[1:3] == ["mcp", "add"] and os.path.exists(path("fail-add")):
    sys.stderr.write("Error: config.toml is read-only\n"); sys.exit(1)
if sys.argv[1:2] != ["app-server"]: sys.exit(0)
mode = open(path("mode")).read().strip() if os.path.exists(path("mode")) else ""
home = os.environ.get("CODEX_HOME") or os.path.join(os.environ["HOME"], ".codex")
def trust():
    try: return json.load(open(path("trust.json")))
    except OSError: return {}
def hooks():
    file = os.path.join(home, "hooks.json")
    try: doc = json.load(open(file))
    except OSError: return []
    out, state = [], trust()
    for event, groups in doc.get("hooks", {}).items():
        snake = "".join("_" + c.lower() if c.isupper() else c for c in event).lstrip("_")
        for g, group in enumerate(groups):
            for h, handler in enumerate(group.get("hooks", [])):
                key = "%s:%s:%d:%d" % (file, snake, g, h)
                digest = "sha256:" + hashlib.sha256(json.dumps(
                    [event, group.get("matcher"), handler], sort_keys=True).encode()).hexdigest()
                status = "untrusted" if key not in state else (
                    "trusted" if state[key].get("trusted_hash") == digest else "modified")
                out.append({"key": key, "eventName": event[0].lower() + event[1:],
                            "handlerType": "command", "command": handler.get("command"),
                            "matcher": group.get("matcher"), "currentHash": digest,
                            "trustStatus": status, "source": "user", "sourcePath": file})
    return out
def send(msg): sys.stdout.write(json.dumps(msg) + "\n"); sys.stdout.flush()
for line in sys.stdin:
    msg = json.loads(line)
    method, mid = msg.get("method"), msg.get("id")
    if mid is None: continue
    send({"method": "configWarning", "params": {"summary": "a notification in between"}})
    if method == "initialize":
        send({"id": mid, "result": {"userAgent": "stand-in", "codexHome": home}})
    elif method == "hooks/list" and mode == "unknown":
        send({"id": mid, "error": {"code": -32601, "message": "unknown method hooks/list"}})
    elif method == "hooks/list" and mode == "garbage":
        sys.stdout.write("this is not json\n"); sys.stdout.flush()
    elif method == "hooks/list" and mode == "hang":
        time.sleep(1000)
    elif method == "hooks/list":
        send({"id": mid, "result": {"data": [{"cwd": msg["params"]["cwds"][0], "hooks": hooks(),
                                              "warnings": [], "errors": []}]}})
    elif method == "config/batchWrite" and mode == "refuse":
        send({"id": mid, "error": {"code": -32000, "message": "config.toml is read-only"}})
    elif method == "config/batchWrite":
        with open(path("batch"), "a") as f: f.write(json.dumps(msg["params"]) + "\n")
        state = trust()
        for edit in msg["params"]["edits"]:
            assert edit["keyPath"] == "hooks.state" and edit["mergeStrategy"] == "upsert"
            state.update(edit["value"])
        json.dump(state, open(path("trust.json"), "w"))
        send({"id": mid, "result": {"status": "ok"}})
    else:
        send({"id": mid, "error": {"code": -32601, "message": "unknown method " + method}})
)PY";

// Writes the stand-in as the executable `path`; its logs and state files go beside it.
inline void write_codex_stand_in(const std::filesystem::path& path) {
  write_file(path, std::string(kCodexStandIn));
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

} // namespace kelmo_test
