// Drives `kelmo mcp` with the MCP client library agents use, and prints what it saw as one
// JSON object. Arguments: the kelmo executable and the folder the client library is
// installed in; the server gets this process's environment.
'use strict';
const { connect } = require('./mcp_sdk_connect.cjs');

const [exe, sdkDir] = process.argv.slice(2);

async function main() {
  const { client, transport, server } = await connect(exe, sdkDir);
  const seen = { errors: server.errors };
  const child = transport._process;
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));

  seen.serverVersion = client.getServerVersion();
  seen.capabilities = client.getServerCapabilities();
  seen.instructions = client.getInstructions();
  seen.ping = await client.ping();

  const { tools } = await client.listTools();
  seen.tools = tools.map((t) => ({
    name: t.name,
    args: Object.keys(t.inputSchema.properties),
    required: t.inputSchema.required ?? null,
  }));

  const call = async (name, args) => {
    const r = await client.callTool({ name, arguments: args });
    return { isError: r.isError, content: r.content };
  };
  seen.calls = [await call('who_is_working', {}), await call('wait_reply', { to: 'ann', minutes: 1 })];

  // A call the client gives up on at once: the server either drops it or has answered
  // already (which the client reports as a reply to an unknown request), and goes on.
  const errors_before_cancel = seen.errors.length;
  const abort = new AbortController();
  const given_up = client.callTool({ name: 'wait_reply', arguments: { to: 'ann' } }, undefined, {
    signal: abort.signal,
  });
  abort.abort('the user interrupted');
  seen.givenUp = await given_up.then(
    () => 'answered',
    () => 'rejected'
  );
  seen.pingAfterCancel = await client.ping();
  seen.errors = seen.errors.filter(
    (e, i) => i < errors_before_cancel || !e.includes('Received a response for an unknown message ID')
  );

  await client.close();
  seen.exit = await exited;
  seen.stderr = server.stderr;
  process.stdout.write(JSON.stringify(seen) + '\n');
}

main().catch((e) => {
  process.stderr.write(String(e && e.stack ? e.stack : e) + '\n');
  process.exit(1);
});
