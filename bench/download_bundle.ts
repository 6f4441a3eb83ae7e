// Writes the benchmark bundles for download_bench and transfer_memory: bundle-start.eszip.br (one
// tiny module and an entrypoint, so a download of it costs little more than starting the runtime)
// and bundle-<N>mb.eszip.br for each size N given, in megabytes of bundle before compression.
// Modules are TypeScript-like text of about 16 KB each, varied enough that Brotli does not
// shrink them to nothing.
//
// Run: deno run --allow-read --allow-write --allow-env download_bundle.ts <dir> 1 20
import { brotliCompressSync, constants } from "node:zlib";
import { type BundleModule, writeEszip } from "../tests/fixtures/eszip_writer.ts";

const MARKER = "---VANTOREL-ESZIP-VERSION-ESZIP---";

// mulberry32: the low bits of a plain linear congruential generator repeat too soon, and the
// bundle would compress to almost nothing.
let seed = 12345;
function next(): number {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return (t ^ (t >>> 14)) >>> 0;
}

function identifier(): string {
  const letters = "abcdefghijklmnopqrstuvwxyz";
  let s = "";
  for (let n = 3 + (next() % 8); n > 0; n--) s += letters[next() % letters.length];
  return s;
}

function moduleSource(bytes: number): string {
  const lines: string[] = [];
  let size = 0;
  while (size < bytes) {
    const a = identifier(), b = identifier(), c = identifier();
    const line = `export function ${a}(${b}: number, ${c}: string): string {\n` +
      `  return ${c}.repeat(${b} % ${next() % 97 + 1}) + "${identifier()}";\n}\n`;
    lines.push(line);
    size += line.length;
  }
  return lines.join("");
}

function bundleOf(totalBytes: number): Uint8Array {
  // An entrypoint, so that a copy of the bundle to another instance can be deployed.
  const modules: BundleModule[] = [
    { specifier: MARKER, source: "2" },
    { specifier: "/src/index.ts", source: 'import "./part_0/mod.ts";\n' },
  ];
  const per = 16 * 1024;
  for (let i = 0, made = 0; made < totalBytes; i++, made += per) {
    modules.push({ specifier: `/src/part_${i}/mod.ts`, source: moduleSource(per) });
  }
  return writeEszip(modules);
}

async function write(path: string, bytes: Uint8Array): Promise<void> {
  const br = brotliCompressSync(bytes, { params: { [constants.BROTLI_PARAM_QUALITY]: 5 } });
  await Deno.writeFile(path, br);
}

const [dir, ...sizes] = Deno.args;
await Deno.mkdir(dir, { recursive: true });
await write(`${dir}/bundle-start.eszip.br`, bundleOf(1));
for (const mb of sizes) {
  await write(`${dir}/bundle-${mb}mb.eszip.br`, bundleOf(Number(mb) * 1024 * 1024));
}
