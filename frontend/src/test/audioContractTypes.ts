import { compile, type JSONSchema } from "json-schema-to-typescript";
import audioContract from "../../../contracts/audio-module.schema.json";

interface ContractFile {
  definitions: Record<string, unknown>;
}

function mapOf(contract: ContractFile, title: string, description: string, prefix: string): JSONSchema {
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
export async function moduleContractTypeScript(
  contract: ContractFile,
  names: { file: string; prefix: string; test: string },
): Promise<string> {
  const banner = `// Generated from contracts/${names.file}; do not edit. After
// changing the contract, regenerate with
//   npx vitest run ${names.test} --update`;
  const defs = JSON.parse(JSON.stringify(contract.definitions).replaceAll('"#/definitions/', '"#/$defs/')) as Record<string, JSONSchema>;
  const root: JSONSchema = {
    title: `${names.prefix}Contract`,
    type: "object",
    additionalProperties: false,
    required: ["replies", "events"],
    properties: {
      replies: mapOf(contract, `${names.prefix}Replies`, "The payload of a successful answer, by command.", "reply."),
      events: mapOf(contract, `${names.prefix}Events`, "The payload of an event, by name.", "event."),
    },
    $defs: defs,
  };
  return compile(root, `${names.prefix}Contract`, {
    bannerComment: banner,
    additionalProperties: false,
    ignoreMinAndMaxItems: true,
    strictIndexSignatures: true,
    format: true,
  });
}

export function audioContractTypeScript(): Promise<string> {
  return moduleContractTypeScript(audioContract, {
    file: "audio-module.schema.json",
    prefix: "Audio",
    test: "src/features/sidecar/audio/contract.test.ts",
  });
}
