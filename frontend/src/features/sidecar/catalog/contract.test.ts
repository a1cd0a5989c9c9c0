import { describe, expect, it } from "vitest";
import contract from "../../../../../contracts/catalog-module.schema.json";
import { moduleContractTypeScript } from "../../../test/audioContractTypes";
import { CATALOG_COMMANDS } from "../catalog";

describe("the catalog module contract", () => {
  it("gives the TypeScript types the front end imports", async () => {
    const generated = await moduleContractTypeScript(contract, {
      file: "catalog-module.schema.json",
      prefix: "Catalog",
      test: "src/features/sidecar/catalog/contract.test.ts",
    });
    await expect(generated).toMatchFileSnapshot("./contract.gen.ts");
  });

  it("answers only commands the catalog host can send", () => {
    const replies = Object.keys(contract.definitions)
      .filter((name) => name.startsWith("reply."))
      .map((name) => name.slice("reply.".length));
    for (const command of replies) expect(CATALOG_COMMANDS, command).toContain(command);
  });
});
