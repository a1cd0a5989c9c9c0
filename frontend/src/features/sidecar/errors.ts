/** Every rejection of the module-process clients is an Error whose message is the exact internal text. */
export function toError(value: unknown, fallback = "Unknown sidecar transport error"): Error {
  if (value instanceof Error) return value;
  if (typeof value === "string") return new Error(value);
  return new Error(fallback);
}
