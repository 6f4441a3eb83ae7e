// Unpacks an eszip bundle read from standard input and prints its source files as one JSON
// line: [{"name": <module path>, "content": <source text>}, ...]. Diagnostics go to standard
// error; any failure ends the process with exit status 1 and nothing on standard output.
//
// The arguments are the most bytes and the most files the files may come to (no limit when
// absent). Once the files read so far pass either, the script stops reading and prints
// {"exceeded": "bytes"} or {"exceeded": "files"} instead, with exit status 3, so that neither
// this process nor its caller ever holds more than the limits allow.
//
// The package version is pinned so that no code other than the reviewed one is ever fetched
// and run with this script's permissions.
import { Parser } from "npm:@deno/eszip@0.106.0";

// The platform stores the bundle format version as the source of this pseudo-module.
const VERSION_MARKER = "---VANTOREL-ESZIP-VERSION-ESZIP---";

// Modules that belong to the platform or to remote registries, not to the function's author.
const SKIPPED_PREFIXES = ["---", "npm:", "static:", "vfs:", "https:", "jsr:"];

interface FileEntry {
  name: string;
  content: string;
}

const LIMIT_EXIT_STATUS = 3;

function limitArgument(text: string | undefined): number {
  const n = Number(text);
  return text === undefined || !Number.isSafeInteger(n) || n < 0 ? Infinity : n;
}
const MAX_BYTES = limitArgument(Deno.args[0]);
const MAX_FILES = limitArgument(Deno.args[1]);

class LimitExceeded extends Error {
  constructor(readonly which: "bytes" | "files") {
    super(`more ${which} than allowed`);
  }
}

// The length of a string's UTF-8 form, without making it.
function utf8Length(s: string): number {
  let n = 0;
  for (let i = 0; i < s.length; i++) {
    const c = s.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length) {
      n += 4;
      i++;
    } else n += 3;
  }
  return n;
}

let parserInstance: Parser | undefined;

async function getParser(): Promise<Parser> {
  if (parserInstance === undefined) {
    try {
      parserInstance = await Parser.createInstance();
    } catch (err) {
      console.error("Failed to create parser instance:", err);
      throw err;
    }
  }
  if (!parserInstance) {
    throw new Error("Failed to initialize parser");
  }
  return parserInstance;
}

async function readStdin(): Promise<Uint8Array> {
  const chunks: Uint8Array[] = [];
  let total = 0;
  for await (const chunk of Deno.stdin.readable) {
    chunks.push(chunk);
    total += chunk.length;
  }
  const bytes = new Uint8Array(total);
  let offset = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, offset);
    offset += chunk.length;
  }
  return bytes;
}

// Bundles of version 2 and later store plain paths such as /src/index.ts.
export function qualify(specifier: string, isV2: boolean): string {
  if (isV2 && !specifier.startsWith("file://")) {
    return "file://" + specifier;
  }
  return specifier;
}

const strictUtf8 = new TextDecoder("utf-8", { fatal: true, ignoreBOM: true });
const utf8Encoder = new TextEncoder();

function isHex(c: number): boolean {
  return (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x46) || (c >= 0x61 && c <= 0x66);
}

// The URL Standard's percent-decode: each "%" and two hexadecimal digits become that byte.
function percentDecode(text: string): Uint8Array {
  const raw = utf8Encoder.encode(text);
  const out: number[] = [];
  for (let i = 0; i < raw.length; i++) {
    if (raw[i] === 0x25 && i + 2 < raw.length && isHex(raw[i + 1]) && isHex(raw[i + 2])) {
      out.push(parseInt(String.fromCharCode(raw[i + 1], raw[i + 2]), 16));
      i += 2;
    } else {
      out.push(raw[i]);
    }
  }
  return Uint8Array.from(out);
}

// A module's file name: the percent-decoded path of its URL, so names come back as they were
// written; a specifier that is no URL keeps only its last path piece, the bare file name.
// Undefined when the module has no usable name: a path that is empty or ends in "/", one that
// escapes a separator ("%2F", or "%5C", which is one on Windows), or a name that is not UTF-8
// or holds a NUL once decoded.
export function fileName(specifier: string): string | undefined {
  let name: string;
  let url: URL | undefined;
  try {
    url = new URL(specifier);
  } catch {
    console.error("Failed to parse URL:", specifier);
  }
  if (url !== undefined) {
    if (/%(2f|5c)/i.test(url.pathname)) return undefined;
    try {
      name = strictUtf8.decode(percentDecode(url.pathname));
    } catch {
      return undefined;
    }
  } else {
    const pieces = specifier.split("/").filter((piece) => piece !== "");
    name = pieces.length === 0 ? "" : pieces[pieces.length - 1];
  }
  if (name === "" || name.endsWith("/") || name.includes("\0")) return undefined;
  return name;
}

async function extractEszip(
  parser: Parser,
  specifiers: string[],
  isV2: boolean,
): Promise<FileEntry[]> {
  const files: FileEntry[] = [];
  let bytes = 0;
  for (const specifier of specifiers) {
    let content: string;
    try {
      content = await parser.getModuleSource(specifier);
    } catch (err) {
      console.error("Error processing specifier:", specifier, err);
      continue;
    }
    const name = fileName(qualify(specifier, isV2));
    if (name === undefined) {
      console.error("No usable file name:", specifier);
      continue;
    }
    if (files.length + 1 > MAX_FILES) throw new LimitExceeded("files");
    bytes += utf8Length(content);
    if (bytes > MAX_BYTES) throw new LimitExceeded("bytes");
    files.push({ name, content });
  }
  return files;
}

async function parseEszip(bytes: Uint8Array): Promise<FileEntry[]> {
  try {
    const parser = await getParser();

    let specifiers: string[];
    try {
      specifiers = await parser.parseBytes(bytes);
    } catch (err) {
      console.error("Error parsing bytes:", err);
      throw err;
    }

    try {
      await parser.load();
    } catch (err) {
      console.error("Error loading parser:", err);
      throw err;
    }

    const versionText: string = await parser.getModuleSource(VERSION_MARKER);
    const parsed = parseInt(versionText);
    const version = Number.isNaN(parsed) ? 0 : parsed;

    const kept = specifiers.filter(
      (specifier) => !SKIPPED_PREFIXES.some((prefix) => specifier.startsWith(prefix)),
    );
    const files = await extractEszip(parser, kept, version >= 2);
    return files.map((file) => ({ name: file.name, content: file.content }));
  } catch (err) {
    if (!(err instanceof LimitExceeded)) console.error("Error in parseEszip:", err);
    throw err;
  }
}

if (import.meta.main) {
  try {
    const bytes = await readStdin();
    const files = await parseEszip(bytes);
    console.log(JSON.stringify(files));
  } catch (err) {
    if (err instanceof LimitExceeded) {
      console.log(JSON.stringify({ exceeded: err.which }));
      Deno.exit(LIMIT_EXIT_STATUS);
    }
    console.error("Fatal error:", err);
    Deno.exit(1);
  }
}
