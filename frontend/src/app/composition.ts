import { registerRunResumers } from "../features/jobs";
import { registerModules } from "../features/registry";
import { MANIFESTS, RUN_RESUMERS } from "./modules";

// The one place the modules are handed to the features that offer them a
// slot. It runs when first imported, before any screen renders: App.tsx
// imports it first, and so does the test setup, so a feature under test sees
// the same modules as the running app.
registerModules(MANIFESTS);
registerRunResumers(RUN_RESUMERS);
