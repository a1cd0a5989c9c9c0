import { compile, type JSONSchema } from "json-schema-to-typescript";
import contract from "../../../contracts/audio-module.schema.json";

const BANNER = `// Generated from contracts/audio-module.schema.json; do not edit. After
// changing the contract, regenerate with
//   npx vitest run src/features/sidecar/audio/contract.test.ts --update`;

function mapOf(title: string, description: string, prefix: string): JSONSchema {
  const names = Object.keys(contract.definitions).filter((name) => name.startsWith(prefix));
  return {
    title,
    description,
    type: "object",
    additionalProperties: false,
    required: names.map((name) => name.slice(prefix.length)),
    properties: Object.fromEntries(names.map((name) => [name.slice(prefix.length), { $ref: `#/$defs/${name}` }])),
  };
}

/**
 * The TypeScript types of the contract's answers and events: one interface
 * per definition the front end reads, and maps from command and event names
 * to them. The generator reads `$defs`, so the draft-07 `definitions` are
 * handed over under that name.
 */
export async function audioContractTypeScript(): Promise<string> {
  const defs = JSON.parse(JSON.stringify(contract.definitions).replaceAll('"#/definitions/', '"#/$defs/')) as Record<string, JSONSchema>;
  const root: JSONSchema = {
    title: "AudioContract",
    type: "object",
    additionalProperties: false,
    required: ["replies", "events"],
    properties: {
      replies: mapOf("AudioReplies", "The payload of a successful answer, by command.", "reply."),
      events: mapOf("AudioEvents", "The payload of an event, by name.", "event."),
    },
    $defs: defs,
  };
  return compile(root, "AudioContract", {
    bannerComment: BANNER,
    additionalProperties: false,
    ignoreMinAndMaxItems: true,
    strictIndexSignatures: true,
    format: true,
  });
}
