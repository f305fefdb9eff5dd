// The unpacked bundle started as a desktop host starts it: the manifest's mcp_config with the
// user's settings put in by the MCP Bundle tool's own code, run as a stdio server and driven by the
// MCP SDK against the sandbox. The first install leaves every optional setting as it comes, the
// second serves every group, the third sets them all.
// Usage: node bundle_client.mjs BUNDLE_DIR SANDBOX_URL   (environment: HOME)
import { readFileSync } from "node:fs";
import { getMcpConfigForManifest } from "@anthropic-ai/mcpb";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const [dir, sandboxURL] = process.argv.slice(2);
const manifest = JSON.parse(readFileSync(`${dir}/manifest.json`, "utf8"));
let failures = 0;
function check(ok, what, detail) {
  console.log(`${ok ? "ok" : "not ok"} - ${what}`);
  if (!ok) {
    failures++;
    if (detail !== undefined) console.log(`  ${typeof detail === "string" ? detail : JSON.stringify(detail)}`);
  }
}

let stderr = "";
async function install(userConfig) {
  const config = await getMcpConfigForManifest({
    manifest,
    extensionPath: dir,
    systemDirs: { HOME: process.env.HOME },
    userConfig,
    pathSeparator: "/",
  });
  if (config === undefined) throw new Error(`no server command for ${JSON.stringify(userConfig)}`);
  const transport = new StdioClientTransport({
    command: config.command,
    args: config.args,
    env: { ...config.env, HOME: process.env.HOME, PATH: "/usr/bin:/bin", VIDRUNE_NO_UPDATE_CHECK: "1" },
    stderr: "pipe",
  });
  transport.stderr.on("data", (chunk) => (stderr += chunk));
  const client = new Client({ name: "vidrune-bundle-test", version: "1" });
  await client.connect(transport);
  return client;
}

const key = { api_key: "sk_test_sandbox", base_url: sandboxURL };
try {
  const plain = await install(key);
  const info = plain.getServerVersion();
  check(info?.name === "vidrune" && info?.version === manifest.version, "the server is the bundle's version", info);
  const { tools } = await plain.listTools();
  const listed = (list) => list.map((t) => `${t.name}: ${t.description}`);
  const inManifest = listed(manifest.tools).filter((t) => listed(tools).includes(t));
  check(tools.length === 24 && JSON.stringify(listed(tools)) === JSON.stringify(inManifest),
    "by default the server lists 24 of the manifest's tools, in its order", { served: tools.length, manifest: manifest.tools.length });
  const models = await plain.callTool({ name: "models", arguments: {} });
  check(!models.isError && models.structuredContent?.remainingCredits === 1000, "models answers from the sandbox", models);
  await plain.close();

  const every = await install({ ...key, toolsets: "all" });
  const all = (await every.listTools()).tools;
  check(JSON.stringify(listed(all)) === JSON.stringify(listed(manifest.tools)),
    "with every group, the server lists the manifest's tools, in its order", { served: all.length, manifest: manifest.tools.length });
  await every.close();

  const set = await install({ ...key, budget: 0, read_only: true, toolsets: "video,tasks" });
  const served = (await set.listTools()).tools;
  const names = served.map((t) => t.name);
  check(names.includes("quote") && names.includes("query_task") && !names.includes("product_list"),
    "the tool groups chosen are served", names);
  check(served.every((t) => t.annotations?.readOnlyHint === true), "read-only serves nothing that spends", names);
  const quote = await set.callTool({ name: "quote", arguments: { model: "veo3.1fast", resolution: "720p", duration: "8" } });
  check(!quote.isError && Number.isInteger(quote.structuredContent?.totalCredits), "quote answers", quote);
  await set.close();
} catch (e) {
  check(false, "the bundle's server ran without an exception from the SDK", String(e?.stack ?? e));
}
check(!stderr.includes("sk_test_sandbox"), "the key never reaches stderr");
if (failures > 0) {
  if (stderr) console.log(`stderr of the bundle's server:\n${stderr}`);
  console.log(`${failures} check(s) failed`);
  process.exit(1);
}
console.log("all checks passed");
