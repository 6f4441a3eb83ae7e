// Unpacks an eszip bundle read from standard input and prints its source files as one JSON
// line: [{"name": <module path>, "content": <source text>}, ...]. Diagnostics go to standard
// error; any failure ends the process with exit status 1 and nothing on standard output.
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
function qualify(specifier: string, isV2: boolean): string {
  if (isV2 && !specifier.startsWith("file://")) {
    return "file://" + specifier;
  }
  return specifier;
}

// The URL's path exactly as the URL parser leaves it, percent-encoding included. A specifier
// that is no URL keeps only its last path piece, the bare file name.
function url2path(specifier: string): string {
  let url: URL;
  try {
    url = new URL(specifier);
  } catch {
    console.error("Failed to parse URL:", specifier);
    const pieces = specifier.split("/").filter((piece) => piece !== "");
    if (pieces.length === 0) {
      throw new Error(`no file name in specifier "${specifier}"`);
    }
    return pieces[pieces.length - 1];
  }
  return url.pathname;
}

async function extractEszip(
  parser: Parser,
  specifiers: string[],
  isV2: boolean,
): Promise<FileEntry[]> {
  const files: FileEntry[] = [];
  for (const specifier of specifiers) {
    try {
      const content: string = await parser.getModuleSource(specifier);
      const name = url2path(qualify(specifier, isV2));
      files.push({ name, content });
    } catch (err) {
      console.error("Error processing specifier:", specifier, err);
    }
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
    console.error("Error in parseEszip:", err);
    throw err;
  }
}

if (import.meta.main) {
  try {
    const bytes = await readStdin();
    const files = await parseEszip(bytes);
    console.log(JSON.stringify(files));
  } catch (err) {
    console.error("Fatal error:", err);
    Deno.exit(1);
  }
}
