import { fileURLToPath } from "node:url";
import { mergeConfig, type Plugin } from "vite";
import base from "./vite.config.ts";

// The DataTable benchmark page (bench/datatable/page), built only by
// `bench/run datatable` into the build tree, never into dist/. The page lives
// beside its benchmark, outside this package, so its own bare imports
// ("react", "react-dom/client") are resolved as if from this package.
const page = fileURLToPath(new URL("../bench/datatable/page/", import.meta.url));
const here = fileURLToPath(new URL("./src/app/main.tsx", import.meta.url));
const outDir = fileURLToPath(new URL("../build/test/bench/datatable/dist", import.meta.url));

const resolveFromFrontend: Plugin = {
  name: "norvo-bench-resolve",
  enforce: "pre",
  resolveId(source, importer, options) {
    if (!importer?.startsWith(page) || source.startsWith(".") || source.startsWith("/") || source.startsWith("\0")) return null;
    return this.resolve(source, here, { ...options, skipSelf: true });
  },
};

export default mergeConfig(base, {
  root: page,
  plugins: [resolveFromFrontend],
  build: { outDir, emptyOutDir: true },
});
