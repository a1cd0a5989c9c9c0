import Ajv, { type ErrorObject, type ValidateFunction } from "ajv";
import contract from "../../../contracts/catalog-module.schema.json";
import type { CatalogLibraryApi } from "../features/catalog/controller/catalogApi";

// The catalog module's contract (contracts/catalog-module.schema.json) as
// the front end's tests use it: the fake catalog process checks every answer
// and event it is given against the file the module's own tests check its
// real output against.

const ajv = new Ajv({ allErrors: true, strictTypes: false });
ajv.addSchema(contract);

function definition(name: string): ValidateFunction {
  const validate = ajv.getSchema(`${contract.$id}#/definitions/${name}`);
  if (!validate) throw new Error(`The catalog module contract has no definition ${name}`);
  return validate;
}

function describe(errors: readonly ErrorObject[] | null | undefined): string[] {
  return (errors ?? [])
    .filter((error) => error.keyword !== "if")
    .map((error) => `${error.instancePath || "/"} ${error.message ?? error.keyword}`);
}

export function catalogReplyProblems(command: string, payload: unknown): string[] {
  const validate = definition("ResponseLine");
  const line = { type: "response", requestId: "request-0", command, ok: true, payload };
  return validate(line) ? [] : describe(validate.errors);
}

export function catalogEventProblems(event: string, payload: unknown): string[] {
  const validate = definition("EventLine");
  return validate({ type: "event", event, payload }) ? [] : describe(validate.errors);
}

/**
 * A stand-in for the catalog process: each command answers from `replies`
 * (a value or a function of the payload), and every answer is held to the
 * contract before it is handed back.
 */
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- each reply function reads its own payload shape
type ReplyFunction = (payload: any) => unknown;

export type CatalogCall = { command: string; payload: unknown };

/**
 * Answers one command from `replies` as the stand-ins do, noting it in
 * `calls`: an unknown command is refused as the module refuses it, an Error
 * reply is thrown, and any other answer must keep the contract.
 */
export function contractAnswerer(replies: Record<string, unknown>, calls: CatalogCall[]) {
  return async (command: string, payload: unknown): Promise<unknown> => {
    calls.push({ command, payload });
    const reply = replies[command];
    if (reply === undefined) throw new Error(`The catalog module does not offer the action "${command}".`);
    const value = typeof reply === "function" ? await (reply as ReplyFunction)(payload) : reply;
    if (value instanceof Error) throw value;
    const problems = catalogReplyProblems(command, value);
    if (problems.length > 0) throw new Error(`fake ${command} answer breaks the contract: ${problems.join("; ")}`);
    return value;
  };
}

export function fakeCatalogProcess(replies: Record<string, unknown>) {
  const calls: CatalogCall[] = [];
  const send = contractAnswerer(replies, calls);
  const method = (command: string) => (payload: unknown) => send(command, payload);
  const api = {
    catalogListRoots: method("catalog_list_roots"),
    catalogRegisterRoot: method("catalog_register_root"),
    catalogRemoveRoot: method("catalog_remove_root"),
    catalogTouchScan: method("catalog_touch_scan"),
    catalogListScans: method("catalog_list_scans"),
    catalogDismissScan: method("catalog_dismiss_scan"),
    catalogIndexWalk: method("catalog_index_walk"),
    scanFolder: method("scan_folder"),
    cancelScan: method("cancel_scan"),
    // The index sync arrives with the review; accept it here.
    catalogIndexScan: async (payload: unknown) => {
      calls.push({ command: "catalog_index_scan", payload });
      return null;
    },
    catalogStartAnalyzeDuplicates: method("catalog_start_analyze_duplicates"),
  };
  return { api: api as unknown as CatalogLibraryApi, calls };
}
