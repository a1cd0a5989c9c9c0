import { compressPrepareRequest, compressPreviewRequest } from "../model/requests";

// The compress screen talks to the same audio host as the convert screen.
// Three requests differ: a plan writes every file into its own type, a run
// says it compresses, and a sample preview encodes the file into its own
// type. Everything else passes
// through untouched, so commands added to the host later need no change here.

const REWRITES: Record<string, (payload: Record<string, unknown>) => Record<string, unknown>> = {
  prepareBatch: compressPrepareRequest,
  previewConversion: compressPreviewRequest,
  // The module keeps a compressed file only when it came out smaller.
  runConversion: (payload) => ({ ...payload, operation: "compress" }),
};

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

const wrapped = new WeakMap<object, object>();

/** The client as the compress operation sees it; the same wrapper is handed out for one client. */
export function compressClient<C extends object>(client: C): C {
  const known = wrapped.get(client);
  if (known) return known as C;
  const proxy = new Proxy(client, {
    get(target, property) {
      const value: unknown = Reflect.get(target, property, target);
      if (typeof value !== "function") return value;
      const method = value as (...args: unknown[]) => unknown;
      const rewrite = typeof property === "string" ? REWRITES[property] : undefined;
      if (!rewrite) return method.bind(target);
      return (payload?: unknown, ...rest: unknown[]) => method.call(target, isRecord(payload) ? rewrite(payload) : payload, ...rest);
    },
  });
  wrapped.set(client, proxy);
  return proxy;
}
