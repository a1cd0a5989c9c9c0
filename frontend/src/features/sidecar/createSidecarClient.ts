import {
  currentSidecarInstances,
  spawnSidecarClient,
  type ModuleSidecarClient,
  type SidecarClientOptions,
  type SidecarEventHandler,
  type SidecarInstance,
} from "./spawnSidecarClient";
import { registeredManifests } from "../registry";
import { isDevBuild } from "../../platform/buildInfo";
import { isMockMode } from "./mockMode";
import { createMockSidecarClient } from "./mocks/mockMediaClient";
import { SIDECAR_PROTOCOL_VERSION, type ModuleId } from "./protocol";

interface Registration {
  event: string;
  handler: SidecarEventHandler;
  detach: (() => void) | undefined;
}

const wrappers = new Map<ModuleId, SidecarClientWrapper>();

/**
 * A module's client that outlives its processes: a process that ended is
 * replaced by the next call that needs one, never on its own, and event
 * handlers registered once follow every replacement.
 */
class SidecarClientWrapper implements ModuleSidecarClient {
  private current: SidecarInstance | undefined;
  private readonly registrations = new Set<Registration>();
  private shuttingDown = false;
  private shutdownPromise: Promise<void> | undefined;

  constructor(private readonly options: SidecarClientOptions) {
    this.instance();
  }

  get ready(): Promise<void> {
    try {
      return this.instance().ready;
    } catch (error) {
      return Promise.reject(error);
    }
  }

  async send<T = unknown>(command: string, payload?: unknown): Promise<T> {
    return this.instance().send<T>(command, payload);
  }

  on(event: string, handler: SidecarEventHandler): () => void {
    const registration: Registration = { event, handler, detach: undefined };
    this.registrations.add(registration);
    if (this.current) registration.detach = this.current.on(event, handler);
    return () => {
      registration.detach?.();
      this.registrations.delete(registration);
    };
  }

  shutdown(): Promise<void> {
    this.shutdownPromise ??= this.runShutdown();
    return this.shutdownPromise;
  }

  private async runShutdown(): Promise<void> {
    this.shuttingDown = true;
    if (wrappers.get(this.options.moduleId) === this) wrappers.delete(this.options.moduleId);
    for (const registration of this.registrations) registration.detach?.();
    this.registrations.clear();
    const instance = this.current;
    this.current = undefined;
    await instance?.shutdown();
  }

  private instance(): SidecarInstance {
    if (this.shuttingDown) throw new Error(`Sidecar is shutting down (${this.options.moduleId})`);
    if (this.current) return this.current;
    const instance: SidecarInstance = spawnSidecarClient({
      ...this.options,
      onUnavailable: () => {
        if (this.current === instance) {
          for (const registration of this.registrations) {
            registration.detach?.();
            registration.detach = undefined;
          }
          this.current = undefined;
        }
        this.options.onUnavailable?.();
      },
    });
    this.current = instance;
    for (const registration of this.registrations) {
      registration.detach = instance.on(registration.event, registration.handler);
    }
    return instance;
  }
}

/** Creates a module's client and starts its process at once; a developer's browser gets a mock instead. */
export function createSidecarClient(options: SidecarClientOptions): ModuleSidecarClient {
  if (isDevBuild && isMockMode()) return createMockSidecarClient(options.moduleId);
  const wrapper = new SidecarClientWrapper({ bootArgs: ["--gui"], ...options });
  wrappers.set(options.moduleId, wrapper);
  return wrapper;
}

/** Stops every module process the front end started; resolves once every stop has settled. */
export async function shutdownAllSidecarClients(): Promise<void> {
  const all = [...wrappers.values()];
  wrappers.clear();
  await Promise.allSettled(all.map((wrapper) => wrapper.shutdown()));
  const leftovers = [...currentSidecarInstances.values()];
  currentSidecarInstances.clear();
  await Promise.allSettled(leftovers.map((instance) => instance.shutdown()));
}

let pictureClient: ModuleSidecarClient | undefined;
let videoClient: ModuleSidecarClient | undefined;
let catalogClient: ModuleSidecarClient | undefined;

/** The protocol version a module's manifest expects of its process, 1 when it names none. */
function manifestProtocolVersion(moduleId: ModuleId): number {
  const version = registeredManifests().find((manifest) => manifest.id === moduleId)?.sidecar?.protocolVersion;
  return typeof version === "number" ? version : SIDECAR_PROTOCOL_VERSION;
}

// The program names are fixed here rather than read from the module
// manifests, so a manifest can never name another executable to start.
export function getPictureSidecarClient(): ModuleSidecarClient {
  pictureClient ??= createSidecarClient({
    moduleId: "pictures",
    binaryName: "norvo-picture-sidecar",
    protocolVersion: manifestProtocolVersion("pictures"),
  });
  return pictureClient;
}

export function getVideoSidecarClient(): ModuleSidecarClient {
  videoClient ??= createSidecarClient({
    moduleId: "video",
    binaryName: "norvo-video-sidecar",
    protocolVersion: manifestProtocolVersion("video"),
  });
  return videoClient;
}

export function getCatalogSidecarClient(): ModuleSidecarClient {
  catalogClient ??= createSidecarClient({
    moduleId: "cleanup",
    binaryName: "norvo-organize-sidecar",
    protocolVersion: manifestProtocolVersion("cleanup"),
  });
  return catalogClient;
}

/** Forgets the singletons and registries so each test starts with no process (tests only). */
export function resetSidecarClientsForTests(): void {
  pictureClient = undefined;
  videoClient = undefined;
  catalogClient = undefined;
  wrappers.clear();
  currentSidecarInstances.clear();
}
