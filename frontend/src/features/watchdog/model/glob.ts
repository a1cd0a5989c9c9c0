// Glob patterns of the watch filters, matched case-insensitively against a
// whole path with backslashes read as slashes: "**" matches anything,
// including "/" (a "/" right after it is part of it), "*" a run of
// characters other than "/", "?" one character other than "/", and every
// other character itself.

type Token = { kind: "any" } | { kind: "segment" } | { kind: "one" } | { kind: "char"; char: string };

function tokenize(pattern: string): Token[] {
  const text = pattern.replace(/\\/g, "/").toLowerCase();
  const tokens: Token[] = [];
  for (let i = 0; i < text.length; i += 1) {
    const char = text[i] ?? "";
    if (char === "*" && text[i + 1] === "*") {
      tokens.push({ kind: "any" });
      i += 1;
      while (text[i + 1] === "*") i += 1;
      if (text[i + 1] === "/") i += 1;
    } else if (char === "*") {
      tokens.push({ kind: "segment" });
    } else if (char === "?") {
      tokens.push({ kind: "one" });
    } else {
      tokens.push({ kind: "char", char });
    }
  }
  return tokens;
}

/** Whether `path` matches `pattern`. Runs in time proportional to their lengths' product. */
export function globMatches(pattern: string, path: string): boolean {
  const tokens = tokenize(pattern);
  const text = path.replace(/\\/g, "/").toLowerCase();
  // reachable[j]: the tokens so far can match the first j characters.
  let reachable = new Array<boolean>(text.length + 1).fill(false);
  reachable[0] = true;
  for (const token of tokens) {
    const next = new Array<boolean>(text.length + 1).fill(false);
    if (token.kind === "any" || token.kind === "segment") {
      for (let j = 0; j <= text.length; j += 1) {
        if (reachable[j] === true) next[j] = true;
        else if (j > 0 && next[j - 1] === true && (token.kind === "any" || text[j - 1] !== "/")) next[j] = true;
      }
    } else {
      for (let j = 1; j <= text.length; j += 1) {
        if (reachable[j - 1] !== true) continue;
        const char = text[j - 1];
        next[j] = token.kind === "one" ? char !== "/" : char === token.char;
      }
    }
    reachable = next;
  }
  return reachable[text.length] === true;
}
