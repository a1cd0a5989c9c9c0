import Ajv, { type ErrorObject, type ValidateFunction } from "ajv";
import contract from "../../../contracts/audio-module.schema.json";
import { AUDIO_COMMANDS, audioMethodName } from "../features/sidecar/audio/commands";

// The audio module's contract (contracts/audio-module.schema.json) as the
// front end's tests use it: fake answers and events are checked against the
// same file the module's own tests check its real output against, so a fake
// that drifts from what the module sends fails instead of hiding the drift.

const ajv = new Ajv({ allErrors: true, strictTypes: false });
ajv.addSchema(contract);

const definitions = contract.definitions as Record<string, unknown>;

/** Commands whose successful answer the contract describes. */
export const CONTRACT_REPLY_COMMANDS: readonly string[] = Object.keys(definitions)
  .filter((name) => name.startsWith("reply."))
  .map((name) => name.slice("reply.".length));

/** Events whose payload the contract describes. */
export const CONTRACT_EVENTS: readonly string[] = Object.keys(definitions)
  .filter((name) => name.startsWith("event."))
  .map((name) => name.slice("event.".length));

/** Commands that this build always refuses. */
export const CONTRACT_UNAVAILABLE_COMMANDS: readonly string[] = contract.definitions.UnavailableCommand.enum;

const LINE_DEFINITIONS: Record<string, string> = {
  ready: "ReadyLine",
  response: "ResponseLine",
  event: "EventLine",
  "fatal-error": "FatalErrorLine",
};

function definition(name: string): ValidateFunction {
  const validate = ajv.getSchema(`${contract.$id}#/definitions/${name}`);
  if (!validate) throw new Error(`The audio module contract has no definition ${name}`);
  return validate;
}

function describe(errors: readonly ErrorObject[] | null | undefined): string[] {
  return (errors ?? [])
    .filter((error) => error.keyword !== "if")
    .map((error) => `${error.instancePath || "/"} ${error.message ?? error.keyword}${error.keyword === "additionalProperties" ? ` (${String(error.params.additionalProperty)})` : ""}`);
}

/** What is wrong with one line the audio module could write; empty when it keeps the contract. */
export function audioLineProblems(line: unknown): string[] {
  const type = line !== null && typeof line === "object" ? (line as { type?: unknown }).type : undefined;
  const name = typeof type === "string" ? LINE_DEFINITIONS[type] : undefined;
  if (!name) return ["not a line of the audio module's protocol"];
  const validate = definition(name);
  return validate(line) ? [] : describe(validate.errors);
}

/** What is wrong with a successful answer to the command; empty when it keeps the contract. */
export function audioReplyProblems(command: string, payload: unknown): string[] {
  return audioLineProblems({ type: "response", requestId: "request-0", command, ok: true, payload });
}

/** What is wrong with an event of that name; empty when it keeps the contract. */
export function audioEventProblems(event: string, payload: unknown): string[] {
  return audioLineProblems({ type: "event", event, payload });
}

/** Throws, naming every broken rule, when the line breaks the contract. */
export function assertAudioLine(line: unknown): void {
  const problems = audioLineProblems(line);
  if (problems.length > 0) {
    throw new Error(`Fake audio module line breaks the contract: ${JSON.stringify(line).slice(0, 300)}\n  ${problems.join("\n  ")}`);
  }
}

/** The answer, after checking that the module could send it. */
export function audioReply<T>(command: string, payload: T): T {
  assertAudioLine({ type: "response", requestId: "request-0", command, ok: true, payload });
  return payload;
}

const COMMAND_BY_METHOD = new Map<string, string>(AUDIO_COMMANDS.map((command) => [audioMethodName(command), command]));

/**
 * The answer a fake audio client gives through a host method (`prepareBatch`
 * for "prepare_batch"), after checking that the module could send it. Methods
 * whose command the contract does not describe pass their answer through.
 */
export function audioMethodAnswer<T>(method: string, payload: T): T {
  // The locked host's raw methods ("runConversionRaw") send the same command.
  const command = COMMAND_BY_METHOD.get(method.replace(/Raw$/, ""));
  return command && CONTRACT_REPLY_COMMANDS.includes(command) ? audioReply(command, payload) : payload;
}
