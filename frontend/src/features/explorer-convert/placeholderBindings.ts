import { getPictureSidecarClient, getVideoSidecarClient, type ModuleSidecarClient } from "../sidecar";
import type { ExplorerConvertBinding, ExplorerConvertJob } from "./types";
import { useExplorerConvertBinding } from "./useExplorerConvertBinding";

// The picture and video screens take file-manager jobs before their convert
// wizards can run them: the job goes to the module's planner, so the person
// hears the module's own answer at once instead of a wait for a wizard that
// is not there. A wizard that runs jobs registers its own binding in place
// of this one.

type PlaceholderModule = "pictures" | "video";

const PLACEHOLDERS: Readonly<Record<PlaceholderModule, { client: () => ModuleSidecarClient; name: string }>> = {
  pictures: { client: getPictureSidecarClient, name: "Norvo Picture" },
  video: { client: getVideoSidecarClient, name: "Norvo Video" },
};

export function placeholderCannotRunMessage(module: PlaceholderModule): string {
  return `${PLACEHOLDERS[module].name} cannot run file-manager jobs in this version yet.`;
}

export function placeholderExplorerBinding(module: PlaceholderModule, client: () => ModuleSidecarClient = PLACEHOLDERS[module].client): ExplorerConvertBinding {
  return {
    module,
    isBusy: () => false,
    start: async (job: ExplorerConvertJob) => {
      await client().send("plan_conversions", {
        inputs: job.files,
        folders: job.folders,
        outputDir: job.outputPath,
        outputFormats: [job.output.id],
        preserveStructure: job.preserveStructure,
        sourceRoots: job.folders,
      });
      // The module planned the job, but nothing here can run the plan.
      throw new Error(placeholderCannotRunMessage(module));
    },
  };
}

const bindings = new Map<PlaceholderModule, ExplorerConvertBinding>();

function bindingFor(module: PlaceholderModule): ExplorerConvertBinding {
  let binding = bindings.get(module);
  if (!binding) {
    binding = placeholderExplorerBinding(module);
    bindings.set(module, binding);
  }
  return binding;
}

/** Registers the placeholder binding of a module while its screen is mounted. */
export function usePlaceholderExplorerBinding(module: PlaceholderModule): void {
  const binding = bindingFor(module);
  useExplorerConvertBinding(module, binding.isBusy, binding.start);
}
