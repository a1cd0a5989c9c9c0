import { describe, expect, it } from "vitest";
import contract from "../../../../../contracts/picture-module.schema.json";
import { moduleContractTypeScript } from "../../../test/audioContractTypes";
import { createPictureSidecarApi } from "./pictureSidecarApi";

describe("the picture module contract", () => {
  it("gives the TypeScript types the picture screens import", async () => {
    const types = await moduleContractTypeScript(contract, {
      file: "picture-module.schema.json",
      prefix: "Picture",
      test: "src/features/pictures/api/contract.test.ts",
    });
    await expect(types).toMatchFileSnapshot("./contract.gen.ts");
  });

  it("describes the answer of every command the picture API sends", async () => {
    const sent: string[] = [];
    const client = {
      ready: Promise.resolve(),
      send: <T,>(command: string) => {
        sent.push(command);
        return Promise.resolve({} as T);
      },
      on: () => () => {},
      shutdown: () => Promise.resolve(),
    };
    const api = createPictureSidecarApi(() => client);
    const calls: Promise<unknown>[] = [
      api.getCapabilities(), api.scanImages({}), api.planConversions({}), api.getPreparedPlan({}),
      api.resolvePreparedPlanConflicts({}), api.applyPreparedEncodingOverrides({}), api.previewConversion({}),
      api.previewIconSet({}), api.makeIconSet({}), api.cancelIconSet(), api.readThumbnail({ path: "/a.png", maxSize: 8 }),
    ];
    await Promise.all(calls);
    const replies = Object.keys(contract.definitions).filter((name) => name.startsWith("reply.")).map((name) => name.slice(6));
    for (const command of sent) expect(replies).toContain(command);
  });
});
