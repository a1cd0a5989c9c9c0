import type { FlowStore } from "../../jobs";

// The state of a convert controller kept in its flow: every field lives
// under a flow key, so it outlives the screen that shows it and, for the
// keys the flow saves, a reload of the page. Controllers made over the same
// flow (one per screen) see one state and share one run generation.

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/** Whether a stored value has the type of the field's default; a null default takes any value. */
function fits(value: unknown, fallback: unknown): boolean {
  if (value === undefined) return false;
  if (fallback === null) return true;
  if (Array.isArray(fallback)) return Array.isArray(value);
  if (typeof fallback === "number") return typeof value === "number" && Number.isFinite(value);
  if (typeof fallback === "object") return isRecord(value);
  return typeof value === typeof fallback;
}

const generations = new WeakMap<FlowStore, { value: number }>();

/** The run generation every controller over `flow` moves on and compares against. */
export function flowGeneration(flow: FlowStore): { value: number } {
  let counter = generations.get(flow);
  if (!counter) {
    counter = { value: 0 };
    generations.set(flow, counter);
  }
  return counter;
}

const runsInPage = new WeakSet<FlowStore>();

/** Marks that this page has a run of `flow` in flight (or no longer), so a restored run is not started twice. */
export function markRunInPage(flow: FlowStore, running: boolean): void {
  if (running) runsInPage.add(flow);
  else runsInPage.delete(flow);
}

export function hasRunInPage(flow: FlowStore): boolean {
  return runsInPage.has(flow);
}

export class FlowStateStore<S extends object> {
  private cached: S | undefined;
  private readonly raw = new Map<keyof S, unknown>();
  private readonly fields: (keyof S)[];

  /**
   * `keyOf` names the flow key of a field whose flow name differs from the
   * field's; `derive` fills what is computed from the stored fields.
   */
  constructor(
    readonly flow: FlowStore,
    private readonly defaults: S,
    private readonly keyOf: Partial<Record<keyof S, string>> = {},
    private readonly derive: (state: S) => S = (state) => state,
  ) {
    this.fields = Object.keys(defaults) as (keyof S)[];
  }

  private key(field: keyof S): string {
    return this.keyOf[field] ?? String(field);
  }

  /** The state now: stored values where they fit, the defaults elsewhere; the same object while nothing changed. */
  get current(): S {
    let changed = this.cached === undefined;
    for (const field of this.fields) {
      const value = this.flow.get<unknown>(this.key(field), undefined);
      if (!Object.is(this.raw.get(field), value) || !this.raw.has(field)) {
        this.raw.set(field, value);
        changed = true;
      }
    }
    if (changed) {
      const state = { ...this.defaults };
      for (const field of this.fields) {
        const value = this.raw.get(field);
        if (fits(value, this.defaults[field])) state[field] = value as S[keyof S];
      }
      this.cached = this.derive(state);
    }
    return this.cached!;
  }

  subscribe(listener: () => void): () => void {
    return this.flow.subscribeAny(listener);
  }

  patch(patch: Partial<S>): void {
    const flowPatch: Record<string, unknown> = {};
    for (const [field, value] of Object.entries(patch)) flowPatch[this.key(field as keyof S)] = value;
    this.flow.setMany(flowPatch);
  }
}
