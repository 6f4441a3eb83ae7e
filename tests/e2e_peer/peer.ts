// A local instance of the edge API for the end-to-end tests and the demo: functions kept per
// slug from the multipart upload and served back as platform-style bundles, secrets kept and
// listed by digest, every request checked against one API key. Faults can be armed per request
// through the /_peer/ control paths, which the tool itself never calls.
//
//   deno run --allow-net peer.ts --key KEY [--watch-stdin] [--verbose] [--delay-ms N]
//
// With --delay-ms every edge API answer waits N milliseconds before it goes out, as a distant
// instance's would (the control paths answer at once).
// The first line on standard output is the base URL (http://127.0.0.1:<port>). The peer stops
// on SIGTERM or SIGINT, and with --watch-stdin also when its standard input is closed, so a
// test program that dies never leaves it behind.

import http from "node:http";
import type { AddressInfo } from "node:net";
import { createHash, randomUUID } from "node:crypto";
import { posix } from "node:path";
import { brotliCompressSync, gzipSync } from "node:zlib";
import { boundaryOf, MultipartError, parseMultipart } from "./multipart.ts";
import { buildBundle } from "./bundle.ts";

const EDGE_PREFIX = "/api/edge-api/v1/projects/default";
const SLUG_RE = /^[A-Za-z0-9][A-Za-z0-9_-]*$/;
const SECRET_NAME_RE = /^[A-Za-z_][A-Za-z0-9_]*$/;

interface StoredFunction {
  id: string;
  slug: string;
  name: string;
  version: number;
  createdAt: number;
  updatedAt: number;
  verifyJwt: boolean;
  entrypoint: string;
  files: { name: string; data: Uint8Array }[];
  ezbrSha256: string;
}

interface StoredSecret {
  value: string;
  updatedAt: string;
}

type FaultMode = "cut" | "reset" | "slow" | "html500" | "redirect";
const FAULT_MODES: FaultMode[] = ["cut", "reset", "slow", "html500", "redirect"];

interface Fault {
  mode: FaultMode;
  method?: string; // only requests with this method
  path?: string; // only requests to this path below the edge prefix
  times: number;
  delayMs: number;
  status: number; // redirect status
  page: string; // the HTML page of html500, or what the other host answers after a redirect
}

interface Seen {
  method: string;
  url: string;
  headers: [string, string][];
  bodyBytes: number;
}

interface Answer {
  status: number;
  headers: Record<string, string>;
  body: Uint8Array;
}

const enc = new TextEncoder();

function sha256Hex(data: Uint8Array | string): string {
  return createHash("sha256").update(data).digest("hex");
}

function json(status: number, value: unknown, extra: Record<string, string> = {}): Answer {
  return {
    status,
    headers: { "Content-Type": "application/json", ...extra },
    body: enc.encode(JSON.stringify(value)),
  };
}

function empty(status: number): Answer {
  return { status, headers: {}, body: new Uint8Array() };
}

function errorAnswer(status: number, message: string): Answer {
  return json(status, { error: message });
}

// Which encoding the body answer may use: Brotli first, then gzip, each only when the client
// accepts it with a non-zero quality.
function chooseEncoding(acceptEncoding: string | undefined): "br" | "gzip" | "" {
  const accepted = new Set<string>();
  for (const item of (acceptEncoding ?? "").split(",")) {
    const [coding, ...params] = item.trim().toLowerCase().split(";");
    const q = params.map((p) => p.trim()).find((p) => p.startsWith("q="));
    if (coding && !(q && Number(q.slice(2)) === 0)) accepted.add(coding);
  }
  if (accepted.has("br")) return "br";
  if (accepted.has("gzip")) return "gzip";
  return "";
}

// Where an uploaded file lives in the bundle: the function's files below /<slug>/, so that
// "../_shared/x" names land on /_shared/x and relative imports between them still resolve. The
// path is kept as a file URL spells it, percent-encoded, so that a name with "#", "?", "%",
// blanks or letters beyond ASCII is still the same name when the URL is read back.
export function moduleSpecifier(slug: string, name: string): string {
  const url = new URL("file:///");
  url.pathname = posix.join("/", slug, name)
    .replace(/%/g, "%25")
    .replace(/\\/g, "%5C")
    .replace(/\n/g, "%0A")
    .replace(/\r/g, "%0D")
    .replace(/\t/g, "%09");
  return url.pathname;
}

class Peer {
  functions = new Map<string, StoredFunction>();
  secrets = new Map<string, StoredSecret>();
  faults: Fault[] = [];
  delayMs = 0; // every edge API answer waits this long
  seen: Seen[] = [];
  otherSeen: Seen[] = [];
  otherOrigin = "";
  otherAnswer = OTHER_HOST_ANSWER;

  constructor(readonly key: string, readonly verbose: boolean) {}

  takeFault(method: string, path: string): Fault | undefined {
    const i = this.faults.findIndex((f) =>
      (!f.method || f.method === method) && (!f.path || f.path === path)
    );
    if (i < 0) return undefined;
    const fault = this.faults[i];
    if (--fault.times <= 0) this.faults.splice(i, 1);
    return fault;
  }

  control(method: string, url: URL, body: Uint8Array): Answer {
    const route = url.pathname.slice("/_peer".length);
    if (method === "POST" && route === "/fault") {
      const mode = url.searchParams.get("mode") as FaultMode;
      if (!FAULT_MODES.includes(mode)) return errorAnswer(400, `unknown fault mode ${mode}`);
      this.faults.push({
        mode,
        method: url.searchParams.get("method") ?? undefined,
        path: url.searchParams.get("path") ?? undefined,
        times: Number(url.searchParams.get("times") ?? "1"),
        delayMs: Number(url.searchParams.get("delay_ms") ?? "1000"),
        status: Number(url.searchParams.get("status") ?? "307"),
        page: new TextDecoder().decode(body),
      });
      return empty(204);
    }
    if (method === "POST" && route === "/reset") {
      this.functions.clear();
      this.secrets.clear();
      this.faults = [];
      this.seen = [];
      this.otherSeen = [];
      this.otherAnswer = OTHER_HOST_ANSWER;
      return empty(204);
    }
    if (method === "GET" && route === "/requests") return json(200, this.seen);
    if (method === "GET" && route === "/other") return json(200, this.otherSeen);
    if (method === "GET" && route === "/files") {
      // The stored upload of one function, for checking what the tool sent.
      const fn = this.functions.get(url.searchParams.get("slug") ?? "");
      if (!fn) return errorAnswer(404, "Function not found");
      return json(200, {
        entrypoint_path: fn.entrypoint,
        name: fn.name,
        verify_jwt: fn.verifyJwt,
        files: fn.files.map((f) => ({ name: f.name, sha256: sha256Hex(f.data) })),
      });
    }
    return errorAnswer(404, "no such control path");
  }

  record(fn: StoredFunction) {
    return {
      id: fn.id,
      slug: fn.slug,
      name: fn.name,
      status: "ACTIVE",
      version: fn.version,
      created_at: fn.createdAt,
      updated_at: fn.updatedAt,
      verify_jwt: fn.verifyJwt,
      import_map: false,
      entrypoint_path: "file://" + moduleSpecifier(fn.slug, fn.entrypoint),
      import_map_path: "",
      ezbr_sha256: fn.ezbrSha256,
    };
  }

  edge(
    method: string,
    path: string,
    url: URL,
    headers: http.IncomingHttpHeaders,
    body: Uint8Array,
  ): Answer {
    if (headers["apikey"] !== this.key) return errorAnswer(401, "Invalid API key");

    const segments = path.split("/").slice(1).map((s) => decodeURIComponent(s));
    if (segments[0] === "functions") {
      if (segments.length === 1) {
        if (method !== "GET") return errorAnswer(405, "Method not allowed");
        return json(200, [...this.functions.values()].map((fn) => this.record(fn)));
      }
      if (segments.length === 2 && segments[1] === "deploy") {
        if (method !== "POST") return errorAnswer(405, "Method not allowed");
        return this.deploy(url.searchParams.get("slug") ?? "", headers["content-type"], body);
      }
      const fn = this.functions.get(segments[1]);
      if (segments.length === 2) {
        if (!fn) return errorAnswer(404, "Function not found");
        if (method === "GET") return json(200, this.record(fn));
        if (method === "DELETE") {
          this.functions.delete(fn.slug);
          return json(200, { message: "Function deleted", slug: fn.slug });
        }
        return errorAnswer(405, "Method not allowed");
      }
      if (segments.length === 3 && segments[2] === "body") {
        if (method !== "GET") return errorAnswer(405, "Method not allowed");
        if (!fn) return errorAnswer(404, "Function not found");
        return this.body(fn, headers["accept-encoding"]);
      }
    }
    if (segments[0] === "secrets" && segments.length === 1) {
      if (method === "GET") return this.listSecrets();
      if (method === "POST") return this.setSecrets(body);
      if (method === "DELETE") return this.unsetSecrets(body);
      return errorAnswer(405, "Method not allowed");
    }
    return errorAnswer(404, "Not found");
  }

  deploy(slug: string, contentType: string | undefined, body: Uint8Array): Answer {
    if (!SLUG_RE.test(slug)) return errorAnswer(400, `invalid slug ${JSON.stringify(slug)}`);
    let parts;
    try {
      parts = parseMultipart(body, boundaryOf(contentType));
    } catch (e) {
      if (e instanceof MultipartError) return errorAnswer(400, `bad multipart body: ${e.message}`);
      throw e;
    }
    const field = (name: string) => {
      const p = parts.find((p) => p.name === name && p.filename === undefined);
      return p && new TextDecoder().decode(p.data);
    };
    const slugField = field("slug");
    if (slugField !== undefined && slugField !== slug) {
      return errorAnswer(400, "slug field does not match the slug parameter");
    }
    let meta: { entrypoint_path?: unknown; name?: unknown; verify_jwt?: unknown };
    try {
      meta = JSON.parse(field("metadata") ?? "");
    } catch {
      return errorAnswer(400, "metadata is missing or not JSON");
    }
    const files = parts.filter((p) => p.filename !== undefined).map((p) => ({
      name: p.filename!,
      data: p.data,
    }));
    if (files.length === 0) return errorAnswer(400, "no files uploaded");
    const specifiers = new Set<string>();
    for (const f of files) {
      const specName = moduleSpecifier(slug, f.name);
      if (specifiers.has(specName)) return errorAnswer(400, `two files map to ${specName}`);
      specifiers.add(specName);
    }
    if (
      typeof meta.entrypoint_path !== "string" ||
      !files.some((f) => f.name === meta.entrypoint_path)
    ) {
      return errorAnswer(400, "entrypoint_path does not name an uploaded file");
    }
    const now = Date.now();
    const old = this.functions.get(slug);
    const fn: StoredFunction = {
      id: old?.id ?? randomUUID(),
      slug,
      name: typeof meta.name === "string" && meta.name !== "" ? meta.name : slug,
      version: (old?.version ?? 0) + 1,
      createdAt: old?.createdAt ?? now,
      updatedAt: now,
      verifyJwt: meta.verify_jwt !== false,
      entrypoint: meta.entrypoint_path,
      files,
      ezbrSha256: "",
    };
    fn.ezbrSha256 = sha256Hex(brotliCompressSync(this.bundleOf(fn)));
    this.functions.set(slug, fn);
    return json(old ? 200 : 201, this.record(fn));
  }

  bundleOf(fn: StoredFunction): Uint8Array {
    return buildBundle(
      fn.files.map((f) => ({ specifier: moduleSpecifier(fn.slug, f.name), source: f.data })),
    );
  }

  body(fn: StoredFunction, acceptEncoding: string | undefined): Answer {
    const bundle = this.bundleOf(fn);
    const headers: Record<string, string> = {
      "Content-Type": "application/octet-stream",
      "Vary": "Accept-Encoding",
    };
    const encoding = chooseEncoding(acceptEncoding);
    if (encoding === "br") {
      return {
        status: 200,
        headers: { ...headers, "Content-Encoding": "br" },
        body: brotliCompressSync(bundle),
      };
    }
    if (encoding === "gzip") {
      return {
        status: 200,
        headers: { ...headers, "Content-Encoding": "gzip" },
        body: gzipSync(bundle),
      };
    }
    return { status: 200, headers, body: bundle };
  }

  listSecrets(): Answer {
    const names = [...this.secrets.keys()].sort();
    return json(
      200,
      names.map((name) => {
        const s = this.secrets.get(name)!;
        return { name, value: sha256Hex(s.value), updated_at: s.updatedAt };
      }),
    );
  }

  setSecrets(body: Uint8Array): Answer {
    let list: unknown;
    try {
      list = JSON.parse(new TextDecoder().decode(body));
    } catch {
      return errorAnswer(400, "body is not JSON");
    }
    if (!Array.isArray(list) || list.length === 0) {
      return errorAnswer(400, "expected a non-empty array of secrets");
    }
    for (const s of list) {
      if (typeof s?.name !== "string" || typeof s?.value !== "string") {
        return errorAnswer(400, "each secret needs a string name and value");
      }
      if (!SECRET_NAME_RE.test(s.name)) {
        return errorAnswer(400, `invalid secret name ${JSON.stringify(s.name)}`);
      }
      if (s.name.startsWith("VANTOREL_")) return errorAnswer(400, `reserved secret name ${s.name}`);
    }
    const now = new Date().toISOString();
    for (const s of list) this.secrets.set(s.name, { value: s.value, updatedAt: now });
    return json(201, { message: "Secrets set", count: list.length });
  }

  unsetSecrets(body: Uint8Array): Answer {
    let names: unknown;
    try {
      names = JSON.parse(new TextDecoder().decode(body));
    } catch {
      return errorAnswer(400, "body is not JSON");
    }
    if (!Array.isArray(names) || names.length === 0 || names.some((n) => typeof n !== "string")) {
      return errorAnswer(400, "expected a non-empty array of secret names");
    }
    for (const n of names) this.secrets.delete(n);
    return json(200, { message: "Secrets deleted", count: names.length });
  }
}

function rawHeaders(req: http.IncomingMessage): [string, string][] {
  const out: [string, string][] = [];
  for (let i = 0; i + 1 < req.rawHeaders.length; i += 2) {
    out.push([req.rawHeaders[i], req.rawHeaders[i + 1]]);
  }
  return out;
}

function readBody(req: http.IncomingMessage): Promise<Uint8Array> {
  return new Promise((resolve, reject) => {
    const chunks: Uint8Array[] = [];
    req.on("data", (c: Uint8Array) => chunks.push(c));
    req.on("end", () => {
      const all = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0));
      let at = 0;
      for (const c of chunks) {
        all.set(c, at);
        at += c.length;
      }
      resolve(all);
    });
    req.on("error", reject);
  });
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function send(res: http.ServerResponse, a: Answer) {
  res.writeHead(a.status, { ...a.headers, "Content-Length": String(a.body.length) });
  res.end(a.body);
}

async function sendFaulty(
  req: http.IncomingMessage,
  res: http.ServerResponse,
  a: Answer,
  fault: Fault,
) {
  if (fault.mode === "cut") {
    // The whole length is announced, half of it arrives, then the connection closes.
    const announced = Math.max(a.body.length, 16);
    res.writeHead(a.status, { ...a.headers, "Content-Length": String(announced) });
    res.write(a.body.subarray(0, Math.floor(a.body.length / 2)));
    await sleep(50);
    req.socket.destroy();
    return;
  }
  // slow: the status line waits, then the body trickles in four pieces.
  await sleep(fault.delayMs / 2);
  res.writeHead(a.status, { ...a.headers, "Content-Length": String(a.body.length) });
  const piece = Math.ceil(a.body.length / 4) || 1;
  for (let at = 0; at < a.body.length; at += piece) {
    res.write(a.body.subarray(at, at + piece));
    await sleep(fault.delayMs / 8);
  }
  res.end();
}

const OTHER_HOST_ANSWER = "not found on this host\n";
const HTML_500 = `<!DOCTYPE html>
<html>
<head><title>500 Internal Server Error</title></head>
<body>
<h1>Internal Server Error</h1>
<p>The gateway could not reach the functions service.</p>
</body>
</html>
`;

async function handle(peer: Peer, req: http.IncomingMessage, res: http.ServerResponse) {
  const method = req.method ?? "GET";
  const url = new URL(req.url ?? "/", "http://peer.invalid");
  const body = await readBody(req);
  if (url.pathname.startsWith("/_peer/")) return send(res, peer.control(method, url, body));

  peer.seen.push({ method, url: req.url ?? "", headers: rawHeaders(req), bodyBytes: body.length });
  if (peer.verbose) console.error(`peer: ${method} ${req.url}`);
  if (!url.pathname.startsWith(EDGE_PREFIX + "/")) return send(res, errorAnswer(404, "Not found"));
  const path = url.pathname.slice(EDGE_PREFIX.length);

  if (peer.delayMs > 0) await sleep(peer.delayMs);
  const fault = peer.takeFault(method, path);
  if (fault?.mode === "reset") {
    req.socket.resetAndDestroy();
    return;
  }
  if (fault?.mode === "html500") {
    return send(res, {
      status: 500,
      headers: { "Content-Type": "text/html; charset=utf-8" },
      body: enc.encode(fault.page || HTML_500),
    });
  }
  if (fault?.mode === "redirect") {
    peer.otherAnswer = fault.page || OTHER_HOST_ANSWER;
    return send(res, {
      status: fault.status,
      headers: { "Location": peer.otherOrigin + (req.url ?? "/") },
      body: new Uint8Array(),
    });
  }
  const answer = peer.edge(method, path, url, req.headers, body);
  if (fault) return sendFaulty(req, res, answer, fault);
  send(res, answer);
}

function listen(server: http.Server): Promise<number> {
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => resolve((server.address() as AddressInfo).port));
  });
}

function parseArgs(args: string[]) {
  const opts = { key: "", watchStdin: false, verbose: false, delayMs: 0 };
  for (let i = 0; i < args.length; i++) {
    if (args[i] === "--key") opts.key = args[++i] ?? "";
    else if (args[i] === "--delay-ms") opts.delayMs = Number(args[++i] ?? "0");
    else if (args[i] === "--watch-stdin") opts.watchStdin = true;
    else if (args[i] === "--verbose") opts.verbose = true;
    else throw new Error(`unknown argument ${args[i]}`);
  }
  if (!opts.key || !(opts.delayMs >= 0)) {
    throw new Error("usage: peer.ts --key KEY [--watch-stdin] [--verbose] [--delay-ms N]");
  }
  return opts;
}

async function main() {
  const opts = parseArgs(Deno.args);
  const peer = new Peer(opts.key, opts.verbose);
  peer.delayMs = opts.delayMs;

  const server = http.createServer((req, res) => {
    handle(peer, req, res).catch((e) => {
      console.error("peer: internal error:", e);
      if (!res.headersSent) send(res, errorAnswer(500, String(e)));
      else req.socket.destroy();
    });
  });
  // Another host for redirects: it records whatever reaches it and answers 404, so a test can
  // prove that the API key never travelled with the redirect.
  const other = http.createServer(async (req, res) => {
    const body = await readBody(req);
    peer.otherSeen.push({
      method: req.method ?? "",
      url: req.url ?? "",
      headers: rawHeaders(req),
      bodyBytes: body.length,
    });
    send(res, {
      status: 404,
      headers: { "Content-Type": "text/plain" },
      body: enc.encode(peer.otherAnswer),
    });
  });

  const port = await listen(server);
  const otherPort = await listen(other);
  // A different host name for the same machine, so the redirect leaves the host.
  peer.otherOrigin = `http://localhost:${otherPort}`;

  let stopping = false;
  const stop = () => {
    if (stopping) return;
    stopping = true;
    server.closeAllConnections?.();
    other.closeAllConnections?.();
    server.close();
    other.close();
    Deno.exit(0);
  };
  Deno.addSignalListener("SIGINT", stop);
  // Windows has no SIGTERM; there the instance is stopped through its standard input.
  if (Deno.build.os !== "windows") Deno.addSignalListener("SIGTERM", stop);

  console.log(`http://127.0.0.1:${port}`);

  if (opts.watchStdin) {
    const buf = new Uint8Array(256);
    while ((await Deno.stdin.read(buf)) !== null) { /* only the end matters */ }
    stop();
  }
}

if (import.meta.main) await main();
