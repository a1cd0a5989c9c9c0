#include "bridge/page_script.hpp"

#include "bridge/ipc_codec.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <array>
#include <cstdint>
#include <utility>

namespace webshell::bridge {

namespace {

// The bridge itself. `@ORIGIN@`, `@KEY@` and `@LABEL@` are replaced by JSON
// string literals. Everything the page could replace later (fetch, JSON,
// Object) is captured here, at document start, before any page script runs.
constexpr std::string_view kBridgeTemplate = R"JS((function () {
  "use strict";
  if (window.location.origin !== @ORIGIN@ || window.__WEBSHELL__) return;
  const KEY = @KEY@;
  const LABEL = @LABEL@;
  const IPC = "ipc://localhost/";
  const nativeFetch = window.fetch.bind(window);
  const stringify = JSON.stringify;
  const freeze = Object.freeze;
  const define = Object.defineProperty;

  const callbacks = new Map();
  let nextCallback = 1;
  function transformCallback(fn, once) {
    const id = nextCallback++;
    callbacks.set(id, { fn, once: !!once });
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }
  function runCallback(id, payload) {
    const entry = callbacks.get(id);
    if (!entry) return;
    if (entry.once) callbacks.delete(id);
    entry.fn(payload);
  }

  class Channel {
    #next = 0;
    #early = new Map();
    constructor() {
      this.onmessage = () => {};
      this.id = transformCallback((envelope) => this.#receive(envelope));
    }
    // The host numbers every message; one that overtakes an earlier one waits
    // here until the gap is filled, so the page sees send order.
    #receive(envelope) {
      this.#early.set(envelope.index, envelope.message);
      while (this.#early.has(this.#next)) {
        const message = this.#early.get(this.#next);
        this.#early.delete(this.#next);
        this.#next += 1;
        this.onmessage(message);
      }
    }
    toJSON() {
      return "__CHANNEL__:" + this.id;
    }
  }

  // Calls with JSON arguments go as script messages to the window's own
  // handler; the reply is "1" + JSON, "2" + base64 bytes or "0" + the error
  // as JSON. Raw bytes and calls with headers of their own take the ipc
  // scheme, which carries both.
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[@HANDLER@];
  const postMessage = handler ? handler.postMessage.bind(handler) : null;
  const parse = JSON.parse;
  const decodeBase64 = window.atob.bind(window);
  const encodeName = encodeURIComponent;

  function readReply(reply) {
    const kind = reply.charCodeAt(0);
    if (kind === 49) return parse(reply.slice(1));
    if (kind === 50) {
      const text = decodeBase64(reply.slice(1));
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
      return bytes.buffer;
    }
    throw parse(reply.slice(1));
  }

  async function invoke(cmd, args, options) {
    const extra = options && options.headers ? options.headers : {};
    const names = Object.keys(extra);
    const raw = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    if (postMessage && !raw && names.length === 0) {
      const text = stringify(args === undefined ? {} : args);
      return readReply(await postMessage(KEY + "\n" + encodeName(cmd) + "\n" + text));
    }
    const headers = {};
    for (const name of names) headers[name] = String(extra[name]);
    let body;
    if (raw) {
      body = args;
      headers["Content-Type"] = "application/octet-stream";
    } else {
      body = stringify(args === undefined ? {} : args);
      headers["Content-Type"] = "application/json";
    }
    headers["Webshell-Invoke-Key"] = KEY;
    const response = await nativeFetch(IPC + encodeName(cmd), { method: "POST", body, headers });
    const type = response.headers.get("Content-Type") || "";
    if (response.ok) {
      if (type.startsWith("application/octet-stream")) return response.arrayBuffer();
      return response.json();
    }
    const text = await response.text();
    let error;
    try {
      error = parse(text);
    } catch (_) {
      error = text;
    }
    throw error;
  }

  const event = freeze({
    async listen(name, handler, options) {
      const target = options && options.target !== undefined ? options.target : null;
      const handlerId = transformCallback(handler);
      let eventId;
      try {
        eventId = await invoke("plugin:event|listen", { event: name, target, handler: handlerId });
      } catch (error) {
        unregisterCallback(handlerId);
        throw error;
      }
      return async () => {
        unregisterCallback(handlerId);
        await invoke("plugin:event|unlisten", { event: name, eventId });
      };
    },
    async emit(name, payload) {
      await invoke("plugin:event|emit", { event: name, payload });
    },
  });

  function convertFileSrc(filePath, protocol) {
    return (protocol || "asset") + "://localhost/" + encodeURIComponent(filePath);
  }

  const api = freeze({
    invoke,
    transformCallback,
    unregisterCallback,
    Channel,
    event,
    convertFileSrc,
    metadata: freeze({ currentWindow: freeze({ label: LABEL }), currentWebview: freeze({ label: LABEL }) }),
  });
  define(window, "__WEBSHELL__", { value: api, enumerable: false, writable: false, configurable: false });
  define(window, @DELIVERY@, {
    value: freeze({ callback: runCallback }),
    enumerable: false,
    writable: false,
    configurable: false,
  });
})();
)JS";

void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
}

}  // namespace

namespace {

// Bytes a literal holds as they are: printable ASCII but the quote and the
// backslash. Output of children and modules is mostly these, and copying
// runs of them at once is what keeps a megabyte of output cheap to send.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x7F; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

// The offset of the first byte among the sixteen at `p` that is not plain
// (below 0x20, a quote, a backslash, 0x7F or above); 16 when all are. The
// escaper jumps straight to it rather than stepping there byte by byte.
unsigned first_special(const char* p) {
#if defined(__SSE2__)
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Bytes of 0x80 and above compare as negative, so "below 0x20" takes them
  // in too.
  __m128i bad = _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20));
  bad = _mm_or_si128(bad, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"')));
  bad = _mm_or_si128(bad, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\')));
  bad = _mm_or_si128(bad, _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F)));
  auto mask = static_cast<unsigned>(_mm_movemask_epi8(bad));
  return mask == 0 ? 16 : static_cast<unsigned>(__builtin_ctz(mask));
#else
  for (unsigned k = 0; k < 16; ++k) {
    if (!kPlain[static_cast<std::uint8_t>(p[k])]) return k;
  }
  return 16;
#endif
}

void append_unit(std::string& out, std::uint32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  char text[6] = {'\\', 'u', kHex[(unit >> 12) & 15], kHex[(unit >> 8) & 15], kHex[(unit >> 4) & 15], kHex[unit & 15]};
  out.append(text, sizeof text);
}

// The code point of the UTF-8 character at `i` and its length, or a length
// of 0 when the bytes there are not a valid character.
std::pair<std::uint32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t b0 = byte(i);
  std::size_t need;
  std::uint32_t cp;
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2, cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3, cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4, cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {0, 0};
  }
  if (i + need > s.size()) return {0, 0};
  for (std::size_t k = 1; k < need; ++k) {
    std::uint8_t b = byte(i + k);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return {0, 0};
    cp = (cp << 6) | (b & 0x3F);
  }
  return {cp, need};
}

// Appends `text` as an ASCII string literal, escaped exactly as the JSON
// library escapes it; false when the text is not valid UTF-8.
bool append_string(std::string& out, std::string_view text) {
  // Room for the text and a few escapes, so a megabyte of output is not
  // copied again each time the literal outgrows its buffer.
  out.reserve(out.size() + text.size() + text.size() / 16 + 2);
  out += '"';
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t run = i;
    for (;;) {
      if (text.size() - i >= 16) {
        unsigned plain = first_special(text.data() + i);
        i += plain;
        if (plain < 16) break;
        continue;
      }
      while (i < text.size() && kPlain[static_cast<std::uint8_t>(text[i])]) ++i;
      break;
    }
    out.append(text.substr(run, i - run));
    if (i == text.size()) break;
    auto c = static_cast<std::uint8_t>(text[i]);
    if (c < 0x80) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          append_unit(out, c);
      }
      ++i;
      continue;
    }
    auto [cp, length] = decode_at(text, i);
    if (length == 0) return false;
    if (cp <= 0xFFFF) {
      append_unit(out, cp);
    } else {
      append_unit(out, 0xD800 + ((cp - 0x10000) >> 10));
      append_unit(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    i += length;
  }
  out += '"';
  return true;
}

bool append_value(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return append_string(out, value.get_ref<const std::string&>());
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out += ',';
        first = false;
        if (!append_string(out, key)) return false;
        out += ':';
        if (!append_value(out, member)) return false;
      }
      out += '}';
      return true;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const auto& element : value) {
        if (!first) out += ',';
        first = false;
        if (!append_value(out, element)) return false;
      }
      out += ']';
      return true;
    }
    default:
      out += value.dump(-1, ' ', true, Json::error_handler_t::replace);
      return true;
  }
}

// Appends `value` as a literal to `out`. Text that is not UTF-8 is rare; the
// library's writer replaces it.
void append_literal(std::string& out, const Json& value) {
  std::size_t start = out.size();
  if (append_value(out, value)) return;
  out.resize(start);
  out += value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

}  // namespace

std::string js_literal(const Json& value) {
  std::string out;
  append_literal(out, value);
  return out;
}

std::string callback_script(std::uint64_t id, const Json& payload) {
  std::string global = js_literal(Json(std::string(kDeliveryGlobal)));
  // Written into one buffer: a payload can be a megabyte of child output,
  // which is not worth copying again to put the call around it.
  std::string script = "(function(){var d=window[" + global + "];if(d)d.callback(" + std::to_string(id) + ",";
  append_literal(script, payload);
  script += ");})();";
  return script;
}

std::string bridge_script(std::string_view invoke_key, std::string_view app_origin, std::string_view window_label) {
  std::string script(kBridgeTemplate);
  replace_all(script, "@ORIGIN@", js_literal(Json(std::string(app_origin))));
  replace_all(script, "@KEY@", js_literal(Json(std::string(invoke_key))));
  replace_all(script, "@LABEL@", js_literal(Json(std::string(window_label))));
  replace_all(script, "@DELIVERY@", js_literal(Json(std::string(kDeliveryGlobal))));
  replace_all(script, "@HANDLER@", js_literal(Json(std::string(kInvokeMessageHandler))));
  return script;
}

std::string guarded_script(std::string_view source, std::string_view app_origin) {
  std::string script =
      "(function(){if(window.location.origin!==" + js_literal(Json(std::string(app_origin))) + ")return;try{\n";
  script += source;
  script += "\n}catch(e){console.error(e);}})();\n";
  return script;
}

}  // namespace webshell::bridge
