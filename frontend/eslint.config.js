import js from "@eslint/js";
import tseslint from "typescript-eslint";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";

const typeScriptFiles = ["**/*.{ts,tsx}"];
const testFiles = ["src/**/*.test.{ts,tsx}", "src/test/**", "src/**/testHarness.ts", "src/app/testHooks/**"];

export default tseslint.config(
  { ignores: ["dist/**", "node_modules/**"] },
  { linterOptions: { reportUnusedDisableDirectives: "error" } },
  js.configs.recommended,
  ...tseslint.configs.recommendedTypeChecked.map((config) => ({ ...config, files: typeScriptFiles })),
  {
    files: typeScriptFiles,
    languageOptions: {
      globals: { ...globals.browser },
      parserOptions: {
        projectService: { allowDefaultProject: ["vite.bench.config.ts"] },
        tsconfigRootDir: import.meta.dirname,
      },
    },
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      // A leading underscore, or a rest sibling, is how a value is dropped on purpose.
      "@typescript-eslint/no-unused-vars": [
        "error",
        { argsIgnorePattern: "^_", varsIgnorePattern: "^_", caughtErrors: "none", ignoreRestSiblings: true },
      ],
      // Command handlers and fakes are async to keep one promise-returning shape; no-floating-promises catches the real misses.
      "@typescript-eslint/require-await": "off",
      // The bridge rejects with the host's error string, and rejections are passed on as they came.
      "@typescript-eslint/prefer-promise-reject-errors": "off",
      // `Known | string` documents the known values of an open field the host or a module sends.
      "@typescript-eslint/no-redundant-type-constituents": "off",
    },
  },
  {
    // The module host adds one method per contract command to its prototype at load; the interface declares them.
    files: ["src/features/sidecar/audio/AudioSidecarHost.ts"],
    rules: {
      "@typescript-eslint/no-unsafe-declaration-merging": "off",
      "@typescript-eslint/no-empty-object-type": "off",
    },
  },
  {
    // Generated from the module contracts in contracts/: fixed by changing the contract or the generator, not by hand.
    files: ["src/features/sidecar/*/contract.gen.ts"],
    rules: { "@typescript-eslint/no-empty-object-type": "off" },
  },
  {
    files: testFiles,
    rules: {
      // Tests read mock call arguments and fake replies, which are `any` by design of the mocking library.
      "@typescript-eslint/no-unsafe-assignment": "off",
      "@typescript-eslint/no-unsafe-member-access": "off",
      "@typescript-eslint/no-unsafe-call": "off",
      "@typescript-eslint/no-unsafe-return": "off",
      // `expect(object.method)` names a mock to check it was called; it is never called unbound.
      "@typescript-eslint/unbound-method": "off",
      // Fakes throw the bare error strings the real bridge and modules send.
      "@typescript-eslint/only-throw-error": "off",
      // The theme test runs the page's inline boot script text, as the page does.
      "@typescript-eslint/no-implied-eval": "off",
      // The fake bridge's inner classes need both the fake and their own `this`.
      "@typescript-eslint/no-this-alias": "off",
    },
  },
  {
    files: ["*.js", "*.cjs"],
    languageOptions: { globals: { ...globals.node } },
  },
);
