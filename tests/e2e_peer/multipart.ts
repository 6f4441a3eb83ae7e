// A strict reader of multipart/form-data bodies (RFC 7578). It keeps every part's bytes
// exactly as sent, which a platform form parser would not promise for odd file names, and it
// refuses malformed framing instead of guessing, so a fault in the uploader shows up as a 400.

export interface Part {
  name: string;
  filename?: string;
  contentType?: string;
  data: Uint8Array;
}

export class MultipartError extends Error {}

const CRLF = new Uint8Array([13, 10]);
const enc = new TextEncoder();
const dec = new TextDecoder("utf-8", { fatal: true });

export function boundaryOf(contentType: string | undefined): string {
  if (!contentType) throw new MultipartError("missing Content-Type");
  const [type, ...params] = contentType.split(";");
  if (type.trim().toLowerCase() !== "multipart/form-data") {
    throw new MultipartError(`expected multipart/form-data, got ${type.trim()}`);
  }
  for (const p of params) {
    const eq = p.indexOf("=");
    if (eq < 0) continue;
    if (p.slice(0, eq).trim().toLowerCase() !== "boundary") continue;
    let value = p.slice(eq + 1).trim();
    if (value.startsWith('"') && value.endsWith('"') && value.length >= 2) {
      value = value.slice(1, -1);
    }
    if (value.length < 1 || value.length > 70) {
      throw new MultipartError("boundary must be 1 to 70 characters");
    }
    return value;
  }
  throw new MultipartError("missing boundary parameter");
}

function indexOf(hay: Uint8Array, needle: Uint8Array, from: number): number {
  const first = needle[0];
  const last = hay.length - needle.length;
  outer: for (let i = from; i <= last; i++) {
    if (hay[i] !== first) continue;
    for (let j = 1; j < needle.length; j++) {
      if (hay[i + j] !== needle[j]) continue outer;
    }
    return i;
  }
  return -1;
}

function startsWith(hay: Uint8Array, at: number, needle: Uint8Array): boolean {
  if (at + needle.length > hay.length) return false;
  for (let j = 0; j < needle.length; j++) if (hay[at + j] !== needle[j]) return false;
  return true;
}

// Reads the parameters of Content-Disposition: a value is a quoted string or a bare token.
// Inside quotes a backslash is an ordinary character and only %0A, %0D and %22 stand for the
// line feed, carriage return and quote they replace, the way browsers write form data; any
// other percent sign is kept as it is.
function readParams(text: string): Map<string, string> {
  const out = new Map<string, string>();
  let i = 0;
  while (i < text.length) {
    while (i < text.length && (text[i] === ";" || text[i] === " " || text[i] === "\t")) i++;
    const eq = text.indexOf("=", i);
    if (eq < 0) break;
    const key = text.slice(i, eq).trim().toLowerCase();
    i = eq + 1;
    let value = "";
    if (text[i] === '"') {
      const end = text.indexOf('"', i + 1);
      if (end < 0) throw new MultipartError("unterminated quoted parameter");
      value = text.slice(i + 1, end).replace(
        /%0A|%0D|%22/g,
        (m) => ({ "%0A": "\n", "%0D": "\r", "%22": '"' })[m]!,
      );
      i = end + 1;
    } else {
      const end = text.indexOf(";", i);
      value = text.slice(i, end < 0 ? text.length : end).trim();
      i = end < 0 ? text.length : end;
    }
    out.set(key, value);
  }
  return out;
}

function parseHeaders(block: Uint8Array): Map<string, string> {
  const headers = new Map<string, string>();
  if (block.length === 0) return headers;
  let text: string;
  try {
    text = dec.decode(block);
  } catch {
    throw new MultipartError("part header is not UTF-8");
  }
  for (const line of text.split("\r\n")) {
    const colon = line.indexOf(":");
    if (colon <= 0) throw new MultipartError(`bad part header line: ${JSON.stringify(line)}`);
    headers.set(line.slice(0, colon).trim().toLowerCase(), line.slice(colon + 1).trim());
  }
  return headers;
}

export function parseMultipart(body: Uint8Array, boundary: string): Part[] {
  const dash = enc.encode("--" + boundary);
  const delim = enc.encode("\r\n--" + boundary);
  let pos: number;
  if (startsWith(body, 0, dash)) {
    pos = dash.length;
  } else {
    const first = indexOf(body, delim, 0);
    if (first < 0) throw new MultipartError("no opening delimiter");
    pos = first + delim.length;
  }
  const parts: Part[] = [];
  for (;;) {
    if (startsWith(body, pos, enc.encode("--"))) return parts;
    if (!startsWith(body, pos, CRLF)) throw new MultipartError("delimiter not followed by CRLF");
    pos += 2;
    const next = indexOf(body, delim, pos);
    if (next < 0) throw new MultipartError("missing closing delimiter");
    const part = body.subarray(pos, next);
    let headerEnd: number;
    let dataStart: number;
    if (startsWith(part, 0, CRLF)) {
      headerEnd = 0;
      dataStart = 2;
    } else {
      headerEnd = indexOf(part, enc.encode("\r\n\r\n"), 0);
      if (headerEnd < 0) throw new MultipartError("part header not terminated");
      dataStart = headerEnd + 4;
    }
    const headers = parseHeaders(part.subarray(0, headerEnd));
    const disposition = headers.get("content-disposition");
    if (!disposition) throw new MultipartError("part without Content-Disposition");
    const semi = disposition.indexOf(";");
    if (disposition.slice(0, semi < 0 ? undefined : semi).trim().toLowerCase() !== "form-data") {
      throw new MultipartError(`unexpected disposition ${disposition}`);
    }
    const params = readParams(semi < 0 ? "" : disposition.slice(semi + 1));
    const name = params.get("name");
    if (name === undefined) throw new MultipartError("part without a name");
    parts.push({
      name,
      filename: params.get("filename"),
      contentType: headers.get("content-type"),
      data: part.slice(dataStart),
    });
    pos = next + delim.length;
  }
}
