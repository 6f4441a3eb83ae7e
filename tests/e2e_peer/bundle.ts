// The body of a deployed function as the platform keeps it: an eszip bundle whose first module
// is the version marker (source "2") followed by one module per uploaded file, its source
// exactly the uploaded bytes.

import { writeEszip } from "../fixtures/eszip_writer.ts";

export const VERSION_MARKER = "---VANTOREL-ESZIP-VERSION-ESZIP---";

export function buildBundle(modules: { specifier: string; source: Uint8Array }[]): Uint8Array {
  return writeEszip([{ specifier: VERSION_MARKER, source: "2" }, ...modules]);
}
