// Calls tools of `kelmo mcp` through the MCP client library agents use, and prints each
// result as one JSON object. Arguments: the kelmo executable, the folder the client library
// is installed in, and the calls as a JSON array of [name, arguments] pairs; the server gets
// this process's environment and working folder.
'use strict';
const { connect } = require('./mcp_sdk_connect.cjs');

const [exe, sdkDir, callsJson] = process.argv.slice(2);

async function main() {
  const { client, server } = await connect(exe, sdkDir);
  const results = [];
  for (const [name, args] of JSON.parse(callsJson)) {
    const r = await client.callTool({ name, arguments: args });
    results.push({ isError: r.isError, text: r.content.map((c) => c.text).join('') });
  }
  await client.close();
  process.stdout.write(JSON.stringify({ results, errors: server.errors, stderr: server.stderr }) + '\n');
}

main().catch((e) => {
  process.stderr.write(String(e && e.stack ? e.stack : e) + '\n');
  process.exit(1);
});
