// `vidrune mcp` driven by the official MCP TypeScript SDK, the client most assistants embed: the
// sandbox session from initialize to a paid video followed to its end, research, and failures.
// Every request goes through the SDK's own result schemas, so a reply it rejects fails here.
// A second server, against a sandbox at real speed, shows what hosts do to a long call: calls
// side by side, a call while another waits, a cancelled call, a wait longer than the client's
// time-out, progress as the task's percentage, and MCP tasks. A third serves every tool
// (--toolsets all): a research list longer than its first page, and max_pages.
// Usage: node client.mjs VIDRUNE_BINARY IMAGE
//   (environment: HOME, VIDRUNE_BASE_URL, VIDRUNE_SLOW_BASE_URL, VIDRUNE_API_KEY)
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";
import { AjvJsonSchemaValidator } from "@modelcontextprotocol/sdk/validation/ajv";
import { ElicitRequestSchema } from "@modelcontextprotocol/sdk/types.js";

const [binary, image] = process.argv.slice(2);
let failures = 0;
function check(ok, what, detail) {
  console.log(`${ok ? "ok" : "not ok"} - ${what}`);
  if (!ok) {
    failures++;
    if (detail !== undefined) console.log(`  ${typeof detail === "string" ? detail : JSON.stringify(detail)}`);
  }
}

function serverOn(baseURL, options = [], env = {}) {
  const t = new StdioClientTransport({
    command: binary,
    args: ["mcp", ...options],
    env: {
      HOME: process.env.HOME,
      PATH: "/usr/bin:/bin",
      VIDRUNE_NO_UPDATE_CHECK: "1",
      VIDRUNE_BASE_URL: baseURL,
      VIDRUNE_API_KEY: process.env.VIDRUNE_API_KEY,
      ...env,
    },
    stderr: "pipe",
  });
  t.stderr.on("data", (chunk) => (stderr += chunk));
  return t;
}
let stderr = "";
const transport = serverOn(process.env.VIDRUNE_BASE_URL);
// The client tells an HTTP transport the version the server agreed to; stdio has no use for it,
// so this is where the test sees it.
let negotiated;
transport.setProtocolVersion = (version) => (negotiated = version);

const client = new Client({ name: "vidrune-sdk-test", version: "1" });
const validator = new AjvJsonSchemaValidator();
const schemas = new Map();

// A call whose arguments the tool's own inputSchema accepts (or, with `valid` false, rejects).
async function call(name, args, options = {}, valid = true) {
  const validate = schemas.get(name);
  if (validate) {
    const verdict = validate(args);
    check(verdict.valid === valid, `${name}: inputSchema ${valid ? "accepts" : "rejects"} ${JSON.stringify(args)}`, verdict.errorMessage);
  }
  return client.callTool({ name, arguments: args }, undefined, options);
}
const text = (result) => result.content[0].text;

async function session() {
  await client.connect(transport);
  check(negotiated === "2025-11-25", "the newest protocol revision is agreed", negotiated);
  const info = client.getServerVersion();
  check(info?.name === "vidrune" && /^\S+$/.test(info?.version ?? ""), "server info names vidrune and a version", info);
  check(client.getServerCapabilities()?.tools !== undefined, "the server offers tools");
  check((client.getInstructions() ?? "").includes("expected_credits"), "instructions tell how a paid video goes");
  check((client.getInstructions() ?? "").includes("32 more research tools") && client.getInstructions().includes("toolsets all, or research"),
    "instructions tell of the research tools held back and how to have them", client.getInstructions());

  const { tools } = await client.listTools();
  check(tools.length === 24, "24 tools by default: video, tasks and the core research tools", tools.length);
  const size = JSON.stringify({ tools }).length;
  check(size <= 20000, "the default tool list is at most 20,000 bytes", size);
  const names = new Set(tools.map((t) => t.name));
  check(names.size === tools.length, "tool names are unique");
  for (const n of ["models", "quote", "replicate", "product_video", "query_task", "product_list", "creator_list"])
    check(names.has(n), `tool ${n} is listed`);
  check(!names.has("product_trend"), "a research tool outside core is not listed by default");
  const notObjects = tools.filter((t) => t.inputSchema?.type !== "object" || typeof t.inputSchema.properties !== "object");
  check(notObjects.length === 0, "every inputSchema is an object with properties", notObjects.map((t) => t.name));
  for (const t of tools) schemas.set(t.name, validator.getValidator(t.inputSchema));

  const models = await call("models", {});
  check(!models.isError && models.structuredContent?.remainingCredits === 1000, "models: 1000 credits to start", models);

  // Arguments as models often give them: a duration as a number, one image as a text, the
  // approved total as digits; the schemas take them, and so does the server.
  const quote = await call("quote", { model: "veo3.1fast", resolution: "1080p", duration: 16 });
  const total = quote.structuredContent?.totalCredits;
  check(Number.isInteger(total) && total > 0, "quote: a total in credits", quote);

  const submitted = await call("product_video", {
    image,
    model: "veo3.1fast",
    duration: 16,
    resolution: "1080p",
    expected_credits: String(total),
  });
  const taskId = submitted.structuredContent?.taskId;
  check(!submitted.isError && Number.isInteger(taskId), "product_video within the ceiling is accepted", submitted);
  const left = await call("models", { query: "remainingCredits" });
  check(text(left) === String(1000 - total), "the quoted total was spent", text(left));

  const progress = [];
  const done = await call(
    "query_task",
    { task_id: String(taskId), type: "product", wait: "120", interval: 1 },
    { onprogress: (p) => progress.push(p), timeout: 120000, resetTimeoutOnProgress: true },
  );
  check(done.structuredContent?.status === "completed", "query_task with wait follows the task to its end", done);
  const links = done.content.filter((c) => c.type === "resource_link");
  check(done.content[0].type === "text" && links.some((l) => l.name === "video 1" && l.mimeType === "video/mp4") &&
    links.every((l) => done.structuredContent.videos.some((v) => l.uri === v.videoUrl || l.uri === v.coverUrl)),
    "the finished video and its cover are resource links after the text", done.content);
  check(progress.length > 0, "progress notifications arrived while it ran");
  check(progress.every((p, i) => i === 0 || p.progress > progress[i - 1].progress), "progress only grows", progress);

  // Research. An id past what a JavaScript number holds comes as a string of its digits, in the
  // structured content as in the text, and goes back as it came to name the same product.
  const day = new Date(Date.now() - 86400000).toISOString().slice(0, 10);
  const ranked = await call("product_rank", { date: day, region: "US", rank_field: "1", rank_type: 1, query: "list[0]" });
  const top = ranked.structuredContent;
  const productId = top?.product_id;
  check(!ranked.isError && /^\d{19}$/.test(productId), "product_rank: a 19-digit product id, as a string", top);
  check(JSON.parse(text(ranked)).product_id === productId, "the text has the same id string", text(ranked));
  const detail = await call("product_detail", { product_ids: productId, query: "list[0]" });
  const same = detail.structuredContent;
  check(!detail.isError && same?.product_id === productId && same?.title === top?.title && same?.seller_id === top?.seller_id,
    "product_detail answers for that exact product", same);
  const creators = await call("creator_list", { region: "US", page_size: 3, query: "length(list)" });
  check(!creators.isError && text(creators) === "3", "creator_list: three creators", text(creators));
  const followed = await call("creator_list", { region: "US", follower_min: "100000", storefront: "1", query: "list[].total_followers_cnt" });
  const counts = followed.isError ? [] : JSON.parse(text(followed));
  check(counts.length > 0 && counts.every((n) => n >= 100000), "creator_list takes follower_min and storefront as digits", text(followed));

  // A ceiling below the cost is refused and nothing is spent.
  const refused = await call("replicate", {
    url: "https://www.tiktok.com/@shop/video/7300000000000000001",
    image: [image],
    expected_credits: 1,
  });
  check(refused.isError === true && refused.structuredContent?.kind === "credits_mismatch", "a ceiling below the cost is refused", refused);
  const after = await call("models", { query: "remainingCredits" });
  check(text(after) === String(1000 - total), "the refusal spent nothing", text(after));

  // A bad argument is a result the assistant can correct from, whether the schema said so (a
  // fraction) or could not (a text of digits is an integer's other form, words are not).
  for (const [credits, valid] of [[9.5, false], ["ninety", true]]) {
    const bad = await call("product_video", { image: [image], expected_credits: credits }, {}, valid);
    check(bad.isError === true && bad.structuredContent?.kind === "usage", "a bad argument is a usage error", bad);
    check(text(bad) === "argument expected_credits: must be an integer", "the usage error names the argument", text(bad));
  }
}

// Every tool, with --toolsets all; a list longer than its first page says so, and max_pages
// fetches more of it at once.
async function everyTool() {
  const all = new Client({ name: "vidrune-sdk-test-all", version: "1" });
  await all.connect(serverOn(process.env.VIDRUNE_BASE_URL, ["--toolsets", "all"]));
  const { tools } = await all.listTools();
  check(tools.length === 56, "--toolsets all: 56 tools", tools.length);
  const size = JSON.stringify({ tools }).length;
  check(size <= 40000, "--toolsets all: the tool list is at most 40,000 bytes", size);
  check(!(all.getInstructions() ?? "").includes("more research tools"), "--toolsets all: no tool is held back", all.getInstructions());
  const trend = tools.find((t) => t.name === "product_trend");
  const valid = trend && validator.getValidator(trend.inputSchema);
  const month = { product_id: "1700000000000000001", start_date: "2026-01-01", end_date: "2026-01-30" };
  for (const args of [month, { ...month, max_pages: 3 }])
    check(valid?.(args).valid === true, `product_trend: inputSchema accepts ${JSON.stringify(args)}`);
  const first = await all.callTool({ name: "product_trend", arguments: month });
  check(!first.isError && first.structuredContent?.list?.length === 10, "product_trend over 30 days: a first page of 10 days", first);
  check(first.content?.[1]?.text === "10 of 30 rows; for the rest ask page 2, or page_size / max_pages",
    "product_trend: a second text says the reply holds 10 of 30 rows", first.content);
  const whole = await all.callTool({ name: "product_trend", arguments: { ...month, max_pages: 3 } });
  check(!whole.isError && whole.structuredContent?.list?.length === 30 && whole.content.length === 1,
    "product_trend with max_pages 3: all 30 days, and nothing more to say", whole.content?.slice(1));
  await all.close();
}

// A paid video as an MCP task, followed by the server to its end; the task's result is the
// finished generation.
async function videoAsTask(total) {
  check(client.getServerCapabilities()?.tasks?.requests?.tools?.call !== undefined, "the server offers tasks for tool calls");
  const { tools } = await client.listTools();
  const asTasks = tools.filter((t) => t.execution?.taskSupport === "optional").map((t) => t.name).sort();
  check(JSON.stringify(asTasks) === JSON.stringify(["breakdown", "download", "image", "product_video", "query_task", "replicate"]),
    "the submissions and query_task may run as tasks", asTasks);
  const seen = [];
  let result;
  const stream = client.experimental.tasks.callToolStream(
    { name: "product_video", arguments: { image: [image], model: "veo3.1fast", duration: "16", resolution: "1080p", expected_credits: total } },
    undefined,
    { task: {} },
  );
  for await (const message of stream) {
    seen.push(message.type);
    if (message.type === "result") result = message.result;
    if (message.type === "error") check(false, "the video task ends without an error", String(message.error));
  }
  check(seen[0] === "taskCreated", "the task is made at once", seen);
  check(result?.structuredContent?.status === "completed" && !result.isError, "the task's result is the finished video", result);
  check(result?.content?.some((c) => c.type === "resource_link" && c.mimeType === "video/mp4"), "the task's result links its video", result?.content);
  const { tasks } = await client.experimental.tasks.listTasks();
  check(tasks.length >= 1 && tasks.every((t) => typeof t.taskId === "string"), "tasks/list shows the task", tasks);
}

// At the service's own pace: what a host does to calls that take minutes.
async function slowSession() {
  const slow = new Client({ name: "vidrune-sdk-test-slow", version: "1" });
  await slow.connect(serverOn(process.env.VIDRUNE_SLOW_BASE_URL));
  const q = await slow.callTool({ name: "quote", arguments: { model: "veo3.1fast", resolution: "720p", duration: "8" } });
  const submit = () =>
    slow.callTool({ name: "product_video", arguments: { image: [image], model: "veo3.1fast", duration: "8", resolution: "720p", expected_credits: q.structuredContent.totalCredits } });
  const taskId = (await submit()).structuredContent?.taskId;
  check(Number.isInteger(taskId), "a video at the service's pace is submitted", taskId);

  // A wait of 300 s under the SDK's default 60 s time-out, with models asked meanwhile.
  const progress = [];
  const started = Date.now();
  let modelsAt = 0;
  const waiting = slow
    .callTool({ name: "query_task", arguments: { task_id: taskId, type: "product", wait: 300, interval: 2 } }, undefined, { onprogress: (p) => progress.push(p) })
    .then((r) => ({ r, at: Date.now() }), (e) => ({ e, at: Date.now() }));
  const models = await slow.callTool({ name: "models", arguments: {} });
  modelsAt = Date.now();
  check(!models.isError && modelsAt - started < 10000, "a call made during a wait is answered at once", modelsAt - started);

  // Calls side by side, and one the host gives up on.
  const calls = ["US", "GB", "DE", "FR", "US", "GB", "DE", "FR"].map((region) =>
    slow.callTool({ name: "product_list", arguments: { region, query: "length(list)" } }));
  const answers = await Promise.all(calls);
  check(answers.every((a) => !a.isError), "eight calls side by side all answer", answers.map((a) => a.isError));
  const abort = new AbortController();
  const cancelled = slow
    .callTool({ name: "query_task", arguments: { task_id: taskId, type: "product", wait: 300 } }, undefined, { signal: abort.signal })
    .then(() => "answered", (e) => String(e?.name ?? e));
  setTimeout(() => abort.abort(), 1000);
  check((await cancelled) !== "answered", "a cancelled call is given up on", await cancelled);
  const ping = await slow.callTool({ name: "models", arguments: { query: "remainingCredits" } });
  check(!ping.isError, "the session goes on after a cancellation", ping);

  const { r, e, at } = await waiting;
  check(e === undefined, "the long wait is answered within the client's time-out", String(e));
  check(r && !r.isError && r.content?.[1]?.text?.includes(`task_id ${taskId}`), "a task still running is a normal answer that says to ask again", r);
  check(at - started < 60000, "the wait ended before 60 s", at - started);
  check(progress.length > 0 && progress.every((p) => p.total === 100 && /%$/.test(p.message)), "progress is the task's percentage", progress);
  check(progress.every((p, i) => i === 0 || p.progress > progress[i - 1].progress), "the percentage only grows", progress);

  // A task cancelled while it follows its video.
  const stream = slow.experimental.tasks.callToolStream(
    { name: "query_task", arguments: { task_id: taskId, type: "product" } }, undefined, { task: {} });
  let created;
  for await (const message of stream) {
    if (message.type === "taskCreated") {
      created = message.task.taskId;
      await slow.experimental.tasks.cancelTask(created);
    }
  }
  const after = created ? await slow.experimental.tasks.getTask(created) : undefined;
  check(after?.status === "cancelled", "a cancelled task stays cancelled", after);
  await slow.close();
}

// A host that asks its user before anything is spent, a budget, a read-only server, and the task
// tools that read the task cache.
async function approvals() {
  const answers = [];
  const asked = [];
  const host = new Client({ name: "vidrune-sdk-test-asks", version: "1" }, { capabilities: { elicitation: { form: {} } } });
  host.setRequestHandler(ElicitRequestSchema, (request) => {
    asked.push(request.params.message);
    return { action: answers.shift() ?? "cancel" };
  });
  await host.connect(serverOn(process.env.VIDRUNE_BASE_URL));
  const video = { image: [image], model: "veo3.1fast", duration: "16", resolution: "1080p" };
  const before = Number((await host.callTool({ name: "models", arguments: { query: "remainingCredits" } })).content[0].text);
  const quoted = (await host.callTool({ name: "quote", arguments: { model: "veo3.1fast", resolution: "1080p", duration: "16" } })).structuredContent.totalCredits;
  const { tools } = await host.listTools();
  const required = tools.find((t) => t.name === "product_video")?.inputSchema?.required ?? [];
  check(!required.includes("expected_credits"), "with a host that asks, expected_credits is optional", required);

  answers.push("decline");
  const declined = await host.callTool({ name: "product_video", arguments: video });
  check(declined.isError === true && declined.structuredContent?.kind === "declined", "a declined submission is a declined result", declined);
  const unchanged = Number((await host.callTool({ name: "models", arguments: { query: "remainingCredits" } })).content[0].text);
  check(unchanged === before, "declining spent nothing", [before, unchanged]);

  answers.push("accept");
  const accepted = await host.callTool({ name: "product_video", arguments: video });
  check(!accepted.isError && Number.isInteger(accepted.structuredContent?.taskId), "an accepted submission is made", accepted);
  check(asked.length === 2 && asked[1].includes(`${quoted} credits`), "the user was asked with the quoted cost", asked);
  const after = Number((await host.callTool({ name: "models", arguments: { query: "remainingCredits" } })).content[0].text);
  check(after === before - quoted, "the balance is lower by exactly the quote", [before, after, quoted]);

  answers.push("accept");
  const picture = await host.callTool({ name: "image", arguments: { prompt: "a red teapot" } });
  check(!picture.isError && asked[2]?.includes("charges for each image"), "an image is asked for, saying the service charges for each image", [picture, asked[2]]);

  // The task tools need no type for what the cache holds.
  const byId = await host.callTool({ name: "query_task", arguments: { task_id: accepted.structuredContent.taskId } });
  check(!byId.isError && byId.structuredContent?.status !== undefined, "query_task with only an id", byId);
  const all = await host.callTool({ name: "list_tasks", arguments: {} });
  const types = new Set((all.structuredContent?.tasks ?? []).map((t) => t.type));
  check(!all.isError && types.has("product") && types.has("image"), "list_tasks {} lists every type, images too", all);
  await host.close();

  // Without a host that asks, the ceiling stays required.
  check(schemas.get("product_video")?.({ image: [image] })?.valid === false, "without elicitation, expected_credits is required");

  const limited = new Client({ name: "vidrune-sdk-test-budget", version: "1" });
  await limited.connect(serverOn(process.env.VIDRUNE_BASE_URL, ["--budget", String(quoted + 10)]));
  const first = await limited.callTool({ name: "product_video", arguments: { ...video, expected_credits: quoted } });
  const second = await limited.callTool({ name: "product_video", arguments: { ...video, expected_credits: quoted } });
  check(!first.isError && second.isError === true && second.structuredContent?.kind === "budget", "a budget refuses what would go past it", second);
  await limited.close();

  const reader = new Client({ name: "vidrune-sdk-test-read-only", version: "1" });
  await reader.connect(serverOn(process.env.VIDRUNE_BASE_URL, ["--read-only"]));
  const served = (await reader.listTools()).tools;
  check(served.every((t) => t.annotations?.readOnlyHint === true), "read-only: every tool served is read-only", served.map((t) => t.name));
  let refusedCall = "answered";
  try {
    await reader.callTool({ name: "product_video", arguments: video });
  } catch (e) {
    refusedCall = String(e?.message ?? e);
  }
  check(refusedCall.includes("read-only"), "read-only: a paid call is refused", refusedCall);
  await reader.close();
}

// Failures as an assistant meets them, each in the protocol's words: arguments and tools, never
// flags, command lines, help or exit statuses.
async function failuresInTheProtocolsWords() {
  const failing = [
    ["query_task", { task_id: "424242" }],
    ["product_video", { model: "veo3.1fast", expected_credits: 1 }],
    ["product_video", { image: [image], model: "veo3.1fast", duration: "16", resolution: "1080p", expected_credits: 1 }],
    ["creator_list", { page: 1 }],
    ["creator_detail", { unique_id: "shopdemo", region: "US", bogus: 1 }],
    ["list_tasks", { type: "replicate", limit: "many" }],
  ];
  const said = [];
  for (const [name, args] of failing) {
    const r = await client.callTool({ name, arguments: args });
    check(r.isError === true, `${name} ${JSON.stringify(args)} fails`, r);
    said.push(JSON.stringify(r.content), JSON.stringify(r.structuredContent ?? {}));
  }
  const unauthorised = new Client({ name: "vidrune-sdk-test-bad-key", version: "1" });
  await unauthorised.connect(serverOn(process.env.VIDRUNE_BASE_URL, [], { VIDRUNE_API_KEY: "sk_wrong" }));
  const auth = await unauthorised.callTool({ name: "models", arguments: {} });
  check(auth.isError === true && auth.structuredContent?.kind === "auth", "a wrong key is an auth failure", auth);
  said.push(JSON.stringify(auth.content), JSON.stringify(auth.structuredContent ?? {}));
  await unauthorised.close();
  const commandLine = said.filter((t) => /--|exit status|vidrune [a-z]/.test(t));
  check(commandLine.length === 0, "no failure speaks of flags or command lines", commandLine);
}

try {
  await session();
  await failuresInTheProtocolsWords();
  await approvals();
  const { structuredContent } = await call("quote", { model: "veo3.1fast", resolution: "1080p", duration: "16" });
  await videoAsTask(structuredContent.totalCredits);
  await everyTool();
  await slowSession();
} catch (e) {
  check(false, "the session ran without an exception from the SDK", String(e?.stack ?? e));
}
await client.close();
check(!stderr.includes(process.env.VIDRUNE_API_KEY), "the key never reaches stderr");
if (failures > 0) {
  if (stderr) console.log(`stderr of vidrune mcp:\n${stderr}`);
  console.log(`${failures} check(s) failed`);
  process.exit(1);
}
console.log("all checks passed");
