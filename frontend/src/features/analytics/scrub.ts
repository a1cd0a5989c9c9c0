// Removes personal data from everything analytics sends: e-mail addresses,
// file paths and URLs of local files in texts, and whole properties whose
// names say they hold names, titles, paths or messages of the user.

const EMAIL = /[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\.[A-Za-z0-9-]+)*\.[A-Za-z]{2,}/g;
const QUOTED_PATH = /(["'])(?:file:\/\/|[A-Za-z]:[\\/]|~|\/|\\)[^"'\n]*\1/g;
const FILE_URL = /file:\/\/[^\s"'<>]+/g;

// Windows drive and UNC paths. With an extension the path runs to the first
// extension that ends it (not followed by more path); without one, the
// trailing lower-case words after the last separator are ordinary text.
const WINDOWS_START = /(?:[A-Za-z]:[\\/]|\\\\[^\\/\s"'<>|]+[\\/])/g;
const WINDOWS_WITH_EXTENSION = /^[^\n"'<>|*?]*?\.[A-Za-z0-9]{1,10}(?=$|[\s"'<>,;:)\]!?]|\.(?:\s|$))/;
const WINDOWS_SEGMENTS = /^(?:[^\\/\n"'<>|:*?]+[\\/])*[^\\/\n"'<>|:*?]*/;

// Characters that can never be part of a Unix path as messages quote them.
const UNIX_STOP = new Set([" ", "\t", "\n", '"', "'", "<", ">", ":", ",", ")", "]", "!", "?"]);
const UNIX_BOUNDARY_BEFORE = new Set([" ", "\t", "\n", "(", '"', "'", "=", ":", "["]);
const MAX_WORDS_IN_LAST_SEGMENT = 6;
const TRAILING_EXTENSION = /\.[A-Za-z0-9]{1,10}$/;

function endOfWindowsPath(rest: string): number {
  const withExtension = WINDOWS_WITH_EXTENSION.exec(rest);
  if (withExtension) return withExtension[0].length;
  const segments = WINDOWS_SEGMENTS.exec(rest)?.[0] ?? "";
  const lastSeparator = Math.max(segments.lastIndexOf("\\"), segments.lastIndexOf("/"));
  const tail = segments.slice(lastSeparator + 1);
  const words = tail.split(" ");
  let kept = 1;
  while (kept < words.length && !/^[a-z]/.test(words[kept] ?? "")) kept += 1;
  const keptTail = words.slice(0, kept).join(" ").replace(/\s+$/, "");
  return lastSeparator + 1 + keptTail.length;
}

function scrubWindowsPaths(text: string): string {
  let out = "";
  let index = 0;
  WINDOWS_START.lastIndex = 0;
  for (let match = WINDOWS_START.exec(text); match; match = WINDOWS_START.exec(text)) {
    const start = match.index;
    if (start < index) continue;
    // "d:/" inside "failed:/x" or "https://" is not a drive letter.
    if (match[0][1] === ":" && start > 0 && /[A-Za-z0-9]/.test(text[start - 1]!)) continue;
    const bodyStart = start + match[0].length;
    const end = bodyStart + endOfWindowsPath(text.slice(bodyStart));
    out += `${text.slice(index, start)}<path>`;
    index = end;
    WINDOWS_START.lastIndex = Math.max(end, start + 1);
  }
  return out + text.slice(index);
}

function unixRunEnd(text: string, from: number): number {
  let end = from;
  while (end < text.length && !UNIX_STOP.has(text[end]!)) end += 1;
  return end;
}

/**
 * The end of a Unix path starting at `start`. A blank does not end it when
 * the words after it lead to another "/" (a folder name with spaces) or, for
 * the last segment, to a file extension; a "." ends it only as a full stop.
 */
function endOfUnixPath(text: string, start: number): number {
  let end = unixRunEnd(text, start);
  for (;;) {
    if (text[end] !== " ") break;
    let probe = end;
    let words = 0;
    let extended = false;
    while (text[probe] === " " && words < MAX_WORDS_IN_LAST_SEGMENT) {
      const wordStart = probe + 1;
      const wordEnd = unixRunEnd(text, wordStart);
      if (wordEnd === wordStart) break;
      const word = text.slice(wordStart, wordEnd);
      words += 1;
      if (word.includes("/") || TRAILING_EXTENSION.test(word.replace(/\.+$/, ""))) {
        end = wordEnd;
        extended = true;
        break;
      }
      probe = wordEnd;
    }
    if (!extended) break;
  }
  while (end > start && text[end - 1] === ".") end -= 1;
  return end;
}

function scrubUnixPaths(text: string): string {
  let out = "";
  let index = 0;
  for (let i = 0; i < text.length; i += 1) {
    const char = text[i];
    const startsHome = char === "~" && text[i + 1] === "/";
    // "//" is a URL's authority, not a path.
    const startsRoot = char === "/" && text[i + 1] !== "/" && text[i + 1] !== undefined && !UNIX_STOP.has(text[i + 1]!);
    if (!startsHome && !startsRoot) continue;
    if (i > 0 && !UNIX_BOUNDARY_BEFORE.has(text[i - 1]!)) continue;
    const end = endOfUnixPath(text, i);
    if (end <= i + 1) continue;
    out += `${text.slice(index, i)}<path>`;
    index = end;
    i = end - 1;
  }
  return out + text.slice(index);
}

export function sanitizeText(value: string, limit = 240): string {
  let text = value.replace(/\r\n?/g, "\n").trim();
  text = text.replace(EMAIL, "<email>");
  text = text.replace(QUOTED_PATH, (_whole, quote: string) => `${quote}<path>${quote}`);
  text = text.replace(FILE_URL, "<path>");
  text = scrubWindowsPaths(text);
  text = scrubUnixPaths(text);
  text = text.replace(/\s+/g, " ");
  if (text.length > limit) text = `${text.slice(0, limit - 1)}…`;
  return text;
}

export function sanitizeError(error: unknown): Error {
  const source = error instanceof Error ? error : new Error(typeof error === "string" ? error : String(error));
  const scrubbed = new Error(sanitizeText(source.message));
  scrubbed.name = source.name;
  scrubbed.stack = typeof source.stack === "string" ? sanitizeText(source.stack, 960) : undefined;
  return scrubbed;
}

const SENSITIVE_KEY_PARTS = [
  "path",
  "file_name",
  "filename",
  "basename",
  "directory",
  "folder",
  "email",
  "account",
  "customer",
  "media_title",
  "track_title",
  "track",
  "artist",
  "album",
  "title",
  "name",
  "metadata",
  "artwork",
  "cover_art",
  "thumbnail",
  "feedback",
  "message_text",
];
const KEPT_KEYS = new Set(["route_path", "product_name"]);
const LONG_TEXT_KEYS = new Set(["componentStack", "stack"]);
const SHORT_TEXT_KEYS = new Set(["detail", "message", "error_message"]);

export function snakeCaseKey(key: string): string {
  return key.replace(/([a-z0-9])([A-Z])/g, "$1_$2").toLowerCase();
}

function isSensitiveKey(key: string, value: unknown): boolean {
  const snake = snakeCaseKey(key);
  if (KEPT_KEYS.has(snake)) return false;
  // A count of paths or tracks names nothing; dropping it would only lose the figure.
  if (snake.endsWith("_count") && typeof value === "number") return false;
  const padded = `_${snake}_`;
  return SENSITIVE_KEY_PARTS.some((part) => padded.includes(`_${part}_`));
}

function scrubListItem(item: unknown): unknown {
  if (typeof item === "string") return item.includes("@") ? sanitizeText(item) : item;
  if (Array.isArray(item)) return item.map(scrubListItem);
  if (item !== null && typeof item === "object") return scrubAnalyticsProperties(item as Record<string, unknown>);
  return item;
}

export function scrubAnalyticsProperties(properties: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(properties)) {
    if (isSensitiveKey(key, value)) continue;
    if (typeof value === "string") {
      if (LONG_TEXT_KEYS.has(key)) out[key] = sanitizeText(value, 960);
      else if (SHORT_TEXT_KEYS.has(key)) out[key] = sanitizeText(value, 240);
      else out[key] = value.includes("@") ? sanitizeText(value) : value;
    } else if (Array.isArray(value)) {
      out[key] = value.map(scrubListItem);
    } else if (value !== null && typeof value === "object") {
      out[key] = scrubAnalyticsProperties(value as Record<string, unknown>);
    } else {
      out[key] = value;
    }
  }
  return out;
}
