import os from "node:os";

import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { readBuildProfile } from "./buildProfile.ts";
import packageJson from "./package.json" with { type: "json" };

// The host embeds the repository-root dist/ at build time, so the front end
// builds straight into it and clears stale files first: a file left over from
// an earlier build would otherwise be embedded and served.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  define: {
    __NORVO_BUILD_PROFILE__: JSON.stringify(readBuildProfile()),
    __NORVO_APP_VERSION__: JSON.stringify(packageJson.version),
    // The feedback service's https origin; empty builds cannot send feedback.
    __NORVO_FEEDBACK_ORIGIN__: JSON.stringify(process.env.NORVO_FEEDBACK_ORIGIN ?? ""),
  },
  clearScreen: false,
  server: {
    host: "localhost",
    port: 41239,
    strictPort: true,
  },
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    // The page is served from the embedded files, not over a network, so one
    // larger script costs nothing; the warning would only be noise.
    chunkSizeWarningLimit: 1024,
    target: "safari16",
  },
  test: {
    environment: "happy-dom",
    setupFiles: ["./src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    // A test ends when its last expectation holds; the limit only stops one
    // that hangs, and must not fail a working test on a machine busy with
    // other builds.
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // Every core: most of a file's time is loading modules and the DOM,
    // and vitest's own default leaves one core idle, half of a small machine.
    maxWorkers: os.availableParallelism(),
  },
});
