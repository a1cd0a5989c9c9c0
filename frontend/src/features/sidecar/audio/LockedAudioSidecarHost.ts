import { controlRefusal, convertLockLabel, moduleLockQueue, type ModuleLockQueue } from "../lockQueue";
import { AudioSidecarHost } from "./AudioSidecarHost";
import type { CommandMethod } from "./commands";

/**
 * The audio host with the module's run lock rules: a dry run or a retry that
 * no wizard already holds the lock for waits its turn, and a run that a watch
 * folder owns cannot be paused or cancelled from the audio screens.
 */
export class LockedAudioSidecarHost extends AudioSidecarHost {
  constructor(private readonly lockQueue: ModuleLockQueue = moduleLockQueue) {
    super();
  }

  // Instance fields, so they take the place of the plain command methods.
  override runConversion: CommandMethod = <T>(payload?: unknown): Promise<T> => {
    const dryRun = (payload as { dryRun?: unknown } | null | undefined)?.dryRun === true;
    if (!dryRun) return this.sendCommand<T>("run_conversion", payload);
    const owner = this.lockQueue.holder("audio")?.owner;
    if (owner === "wizard" || owner === "explorer") return this.sendCommand<T>("run_conversion", payload);
    return this.withLock(() => this.sendCommand<T>("run_conversion", payload));
  };

  override retryFailedJob: CommandMethod = <T>(payload?: unknown): Promise<T> =>
    this.withLock(() => this.sendCommand<T>("retry_failed_job", payload));

  override cancelConversion: CommandMethod = <T>(payload?: unknown): Promise<T> =>
    this.guarded(() => this.cancelConversionRaw<T>(payload));

  override pauseConversion: CommandMethod = <T>(payload?: unknown): Promise<T> =>
    this.guarded(() => this.pauseConversionRaw<T>(payload));

  override resumeConversion: CommandMethod = <T>(payload?: unknown): Promise<T> =>
    this.guarded(() => this.resumeConversionRaw<T>(payload));

  runConversionRaw<T = unknown>(payload?: unknown): Promise<T> {
    return this.sendCommand<T>("run_conversion", payload);
  }

  /** A retry for a caller that holds the audio lock itself, such as the convert screen. */
  retryFailedJobRaw<T = unknown>(payload?: unknown): Promise<T> {
    return this.sendCommand<T>("retry_failed_job", payload);
  }

  cancelConversionRaw<T = unknown>(payload?: unknown): Promise<T> {
    return this.sendCommand<T>("cancel_conversion", payload ?? {});
  }

  pauseConversionRaw<T = unknown>(payload?: unknown): Promise<T> {
    return this.sendCommand<T>("pause_conversion", payload ?? {});
  }

  resumeConversionRaw<T = unknown>(payload?: unknown): Promise<T> {
    return this.sendCommand<T>("resume_conversion", payload ?? {});
  }

  private async withLock<T>(work: () => Promise<T>): Promise<T> {
    const release = await this.lockQueue.acquire("audio", "wizard", convertLockLabel("audio"));
    try {
      return await work();
    } finally {
      release();
    }
  }

  private guarded<T>(work: () => Promise<T>): Promise<T> {
    const refusal = controlRefusal("audio", this.lockQueue);
    return refusal ? Promise.reject(new Error(refusal)) : work();
  }
}

/** The operations a caller that holds the audio lock itself needs. */
export interface RawAudioSidecarApi {
  prepareBatch: AudioSidecarHost["prepareBatch"];
  runConversion: AudioSidecarHost["runConversion"];
  cancelConversion: AudioSidecarHost["cancelConversion"];
  pauseConversion: AudioSidecarHost["pauseConversion"];
  resumeConversion: AudioSidecarHost["resumeConversion"];
  onProgress: AudioSidecarHost["onProgress"];
}

/**
 * The audio operations without the lock rules, for the watch folders, which
 * hold the audio lock with their own owner and would otherwise refuse
 * themselves.
 */
export function rawAudioSidecarApi(client: AudioSidecarHost | null | undefined): RawAudioSidecarApi | undefined {
  if (!client) return undefined;
  if (!(client instanceof LockedAudioSidecarHost)) return client;
  return {
    prepareBatch: (payload) => client.prepareBatch(payload),
    runConversion: (payload) => client.runConversionRaw(payload),
    cancelConversion: (payload) => client.cancelConversionRaw(payload),
    pauseConversion: (payload) => client.pauseConversionRaw(payload),
    resumeConversion: (payload) => client.resumeConversionRaw(payload),
    onProgress: (listener) => client.onProgress(listener),
  };
}
