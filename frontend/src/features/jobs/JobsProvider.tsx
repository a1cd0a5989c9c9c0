import {
  createContext,
  useContext,
  useEffect,
  useLayoutEffect,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from "react";
import { isDesktopApp } from "../../platform/bridge";
import { isDevBuild } from "../../platform/buildInfo";
import {
  AudioSidecarProvider,
  catalogSidecarApi,
  getCatalogSidecarClient,
  getPictureSidecarClient,
  getVideoSidecarClient,
  isMockMode,
  useAudioSidecar,
} from "../sidecar";
import { ModuleRegistry } from "../registry";
import { CloseGuard } from "./closeGuard/CloseGuard";
import { FLOW_ACTIVITY, isFlowId, type FlowId } from "./flowActivity";
import { installFlowPersistence, loadFlowSnapshot } from "./flowPersistence";
import { FLOW_PERSISTENCE } from "./flowRepairs";
import { FlowStore } from "./flowStore";
import { wireAudioProgress, wireCatalogScanProgress, wireMediaProgress } from "./progressWiring";
import { collectFlowStores } from "./rows";
import { startDuplicateAnalysisPoll } from "./duplicateAnalysisPoll";
import { startSaveStatusPoll } from "./saveStatusPoll";

export interface JobsContextValue {
  getStore: (flowId: FlowId) => FlowStore;
  activeRoutes: () => ReadonlySet<string>;
  subscribeActive: (listener: () => void) => () => void;
  getActiveSnapshot: () => ReadonlySet<string>;
}

export const JobsContext = createContext<JobsContextValue | null>(null);

/** The twelve flow stores with their saved state loaded and repaired. */
export function createFlowStores(): Map<FlowId, FlowStore> {
  const stores = new Map<FlowId, FlowStore>();
  for (const { id } of FLOW_ACTIVITY) {
    const store = new FlowStore();
    const snapshot = loadFlowSnapshot(id);
    if (snapshot) store.importSnapshot(FLOW_PERSISTENCE[id].sanitizeOnLoad(snapshot));
    stores.set(id, store);
  }
  return stores;
}

function sameMembers(a: ReadonlySet<string>, b: ReadonlySet<string>): boolean {
  if (a.size !== b.size) return false;
  for (const member of a) if (!b.has(member)) return false;
  return true;
}

function createJobsModel(stores: Map<FlowId, FlowStore>): JobsContextValue & { dispose: () => void } {
  const subscribers = new Set<() => void>();
  let stale = true;
  let active: ReadonlySet<string> = new Set();
  const getActiveSnapshot = (): ReadonlySet<string> => {
    if (!stale) return active;
    stale = false;
    const next = new Set<string>();
    for (const flow of FLOW_ACTIVITY) {
      if (flow.isActive(stores.get(flow.id)!)) for (const route of flow.routes) next.add(route);
    }
    if (!sameMembers(next, active)) active = next;
    return active;
  };
  const unsubscribes = [...stores.values()].map((store) =>
    store.subscribeAny(() => {
      stale = true;
      for (const subscriber of [...subscribers]) subscriber();
    }),
  );
  return {
    getStore: (flowId) => {
      const store = stores.get(flowId);
      if (!store) throw new Error(`Unknown flow id: ${String(flowId)}`);
      return store;
    },
    activeRoutes: getActiveSnapshot,
    getActiveSnapshot,
    subscribeActive: (listener) => {
      const entry = (): void => listener();
      subscribers.add(entry);
      return () => {
        subscribers.delete(entry);
      };
    },
    dispose: () => {
      for (const unsubscribe of unsubscribes) unsubscribe();
    },
  };
}

function JobsModel({ children }: { children: ReactNode }) {
  const [stores] = useState(createFlowStores);
  const [model] = useState(() => createJobsModel(stores));
  const { client: audioHost } = useAudioSidecar();
  const [jobStores] = useState(() => collectFlowStores((id) => stores.get(id)!));

  useEffect(() => {
    const uninstall = installFlowPersistence(stores);
    return () => {
      uninstall();
    };
  }, [stores]);

  useEffect(() => () => model.dispose(), [model]);

  useEffect(() => {
    if (!audioHost) return;
    return wireAudioProgress(audioHost, stores);
  }, [audioHost, stores]);

  // Subscribing to the picture, video and catalog events creates their
  // clients, which starts those processes with the window.
  useEffect(() => {
    // A developer's browser has mock picture and video modules to follow;
    // the catalog has no mock, so nothing polls it there.
    if (isDevBuild && isMockMode()) {
      const stops = [
        wireMediaProgress(getPictureSidecarClient(), stores.get("pictures.convert")!, "pictures"),
        wireMediaProgress(getVideoSidecarClient(), stores.get("video.convert")!, "video"),
      ];
      return () => {
        for (const stop of stops) stop();
      };
    }
    if (!isDesktopApp()) return;
    const stops = [
      wireMediaProgress(getPictureSidecarClient(), stores.get("pictures.convert")!, "pictures"),
      wireMediaProgress(getVideoSidecarClient(), stores.get("video.convert")!, "video"),
      wireCatalogScanProgress(getCatalogSidecarClient(), stores.get("cleanup")!),
      startSaveStatusPoll(stores.get("cleanup")!, catalogSidecarApi),
      startDuplicateAnalysisPoll(stores.get("cleanup")!, catalogSidecarApi),
    ];
    return () => {
      for (const stop of stops) stop();
    };
  }, [stores]);

  return (
    <JobsContext.Provider value={model}>
      {children}
      <CloseGuard stores={jobStores} audioHost={audioHost} modules={ModuleRegistry.modules} productName={ModuleRegistry.productName} />
    </JobsContext.Provider>
  );
}

/** The audio host, the flow stores and the close review, for everything inside. */
export function JobsProvider({ children }: { children: ReactNode }) {
  return (
    <AudioSidecarProvider>
      <JobsModel>{children}</JobsModel>
    </AudioSidecarProvider>
  );
}

export function useJobsContext(): JobsContextValue | null {
  return useContext(JobsContext);
}

/** The store of a flow; outside JobsProvider a private one that lives as long as the calling component. */
export function useFlowStore(flowId: FlowId | string): FlowStore {
  const context = useContext(JobsContext);
  const [own] = useState(() => new FlowStore());
  if (!isFlowId(flowId)) throw new Error(`Unknown flow id: ${flowId}`);
  return context ? context.getStore(flowId) : own;
}

/** One key of a flow store as component state; the initial value is written when the key was never set. */
export function useFlowValue<T>(store: FlowStore, key: string, initial: T | (() => T)): [T, (next: T | ((previous: T) => T)) => void] {
  const [initialValue] = useState<T>(() => (typeof initial === "function" ? (initial as () => T)() : initial));
  useLayoutEffect(() => {
    if (!store.has(key)) store.set(key, initialValue);
  }, [store, key, initialValue]);
  const value = useSyncExternalStore(
    (listener) => store.subscribe(key, listener),
    () => store.get<T>(key, initialValue),
    () => store.get<T>(key, initialValue),
  );
  const [setter] = useState(
    () =>
      (next: T | ((previous: T) => T)): void =>
        store.set<T>(key, next, initialValue),
  );
  return [value, setter];
}

const NO_ROUTES: ReadonlySet<string> = new Set();
const noSubscription = (): (() => void) => () => {};

/** The routes of the flows that are running now; the same set object while it has not changed. */
export function useActiveFlowRoutes(): ReadonlySet<string> {
  const context = useContext(JobsContext);
  return useSyncExternalStore(
    context?.subscribeActive ?? noSubscription,
    context?.getActiveSnapshot ?? (() => NO_ROUTES),
    context?.getActiveSnapshot ?? (() => NO_ROUTES),
  );
}
