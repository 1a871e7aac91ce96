// Starts `kelmo mcp` under the MCP client library agents use and connects to it. The server
// gets this process's environment and working folder; its standard error is collected.
'use strict';
const path = require('node:path');
const { createRequire } = require('node:module');

// exe: the kelmo executable; sdkDir: the folder the client library is installed in.
async function connect(exe, sdkDir) {
  const sdk = createRequire(path.join(sdkDir, 'package.json'));
  const { Client } = sdk('@modelcontextprotocol/sdk/client/index.js');
  const { StdioClientTransport } = sdk('@modelcontextprotocol/sdk/client/stdio.js');
  const transport = new StdioClientTransport({
    command: exe,
    args: ['mcp'],
    env: { ...process.env },
    cwd: process.cwd(),
    stderr: 'pipe',
  });
  const server = { stderr: '', errors: [] };
  transport.stderr.on('data', (d) => (server.stderr += d));
  const client = new Client({ name: 'kelmo-test', version: '1.0.0' });
  client.onerror = (e) => server.errors.push(String(e));
  await client.connect(transport);
  return { client, transport, server };
}

module.exports = { connect };
