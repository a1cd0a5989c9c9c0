// The layers of src/, lowest first: platform, then lib and components, then
// features, then app. A file imports only its own layer or the ones below,
// never in a circle, and a feature reaches another feature only through that
// feature's index.ts. ARCHITECTURE.md explains the layers.
//
// Test files may import upward (a shell test renders the whole App; a test
// composes the app's modules as App.tsx does); they are still held to the
// no-circle rule.
const test = "(\\.test\\.tsx?$|^src/test/)";

module.exports = {
  forbidden: [
    {
      name: "no-circular",
      severity: "error",
      comment: "An import circle makes the order of module evaluation depend on which file is loaded first, and keeps Vite from splitting chunks.",
      from: {},
      to: { circular: true },
    },
    {
      name: "platform-is-lowest",
      severity: "error",
      comment: "platform/ talks to the bridge and storage and knows nothing above it.",
      from: { path: "^src/platform/", pathNot: test },
      to: { path: "^src/(lib|components|features|app)/" },
    },
    {
      name: "lib-knows-no-ui-or-feature",
      severity: "error",
      comment: "lib/ holds pure helpers: it imports only platform/ and itself.",
      from: { path: "^src/lib/", pathNot: test },
      to: { path: "^src/(components|features|app)/" },
    },
    {
      name: "components-know-no-feature",
      severity: "error",
      comment: "The UI kit knows no feature; a feature hands it what it shows.",
      from: { path: "^src/components/", pathNot: test },
      to: { path: "^src/(features|app)/" },
    },
    {
      name: "no-feature-imports-app",
      severity: "error",
      comment: "app/ composes the features; a feature that needs something of a module offers a slot that app/ fills.",
      from: { path: "^src/features/", pathNot: test },
      to: { path: "^src/app/" },
    },
    {
      name: "features-meet-through-index",
      severity: "error",
      comment: "A feature's index.ts is its public face; another feature imports nothing else of it.",
      from: { path: "^src/features/([^/]+)/", pathNot: test },
      to: { path: "^src/features/", pathNot: ["^src/features/$1/", "^src/features/[^/]+/index\\.tsx?$"] },
    },
  ],
  options: {
    includeOnly: "^src/",
    tsConfig: { fileName: "tsconfig.json" },
    // Type-only imports count: a circle of types still ties the files together for a reader.
    tsPreCompilationDeps: true,
    enhancedResolveOptions: { exportsFields: ["exports"], conditionNames: ["import", "require", "node", "default"] },
  },
};
