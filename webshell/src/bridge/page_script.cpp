#include "bridge/page_script.hpp"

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

  async function invoke(cmd, args, options) {
    const headers = {};
    const extra = options && options.headers ? options.headers : {};
    for (const name of Object.keys(extra)) headers[name] = String(extra[name]);
    let body;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      body = args;
      headers["Content-Type"] = "application/octet-stream";
    } else {
      body = stringify(args === undefined ? {} : args);
      headers["Content-Type"] = "application/json";
    }
    headers["Webshell-Invoke-Key"] = KEY;
    const response = await nativeFetch(IPC + encodeURIComponent(cmd), { method: "POST", body, headers });
    const type = response.headers.get("Content-Type") || "";
    if (response.ok) {
      if (type.startsWith("application/octet-stream")) return response.arrayBuffer();
      return response.json();
    }
    const text = await response.text();
    let error;
    try {
      error = JSON.parse(text);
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

std::string js_literal(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }

std::string callback_script(std::uint64_t id, const Json& payload) {
  std::string global = js_literal(Json(std::string(kDeliveryGlobal)));
  return "(function(){var d=window[" + global + "];if(d)d.callback(" + std::to_string(id) + "," + js_literal(payload) +
         ");})();";
}

std::string bridge_script(std::string_view invoke_key, std::string_view app_origin, std::string_view window_label) {
  std::string script(kBridgeTemplate);
  replace_all(script, "@ORIGIN@", js_literal(Json(std::string(app_origin))));
  replace_all(script, "@KEY@", js_literal(Json(std::string(invoke_key))));
  replace_all(script, "@LABEL@", js_literal(Json(std::string(window_label))));
  replace_all(script, "@DELIVERY@", js_literal(Json(std::string(kDeliveryGlobal))));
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
