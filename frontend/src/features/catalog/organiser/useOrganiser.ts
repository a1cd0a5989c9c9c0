// The picture organiser's state and actions: roots and the analysis job it
// follows, the gallery pages (only the newest answer for the current search
// and collection is shown), labels, and the copy plan, apply and undo.
import { useCallback, useEffect, useRef, useState } from "react";
import { useRememberedFolder } from "../../convert-wizard";
import {
  type CopyLayout,
  type PictureAnalysisJob,
  type PictureCollection,
  type PictureCopyJob,
  type PictureCopyPlanItem,
  type PictureItem,
  type PictureLabel,
  type PictureModelStatus,
  type PictureOrganiserApi,
  type PictureRoot,
} from "./organiserApi";
import { applyAnalysisProgress, copyConfirmText, DESTINATION_MEMORY_KEY, GalleryTickets, PAGE_SIZE, type OrganiserStage } from "./organiserModel";

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : "The catalog module did not answer.";
}

export interface OrganiserOptions {
  api: PictureOrganiserApi;
  confirm: (question: string) => boolean;
  now?: () => number;
}

export function useOrganiser({ api, confirm, now = Date.now }: OrganiserOptions) {
  const [stage, setStage] = useState<OrganiserStage>("analyze");
  const [roots, setRoots] = useState<PictureRoot[]>([]);
  const [selectedRoots, setSelectedRoots] = useState<string[]>([]);
  const [modelStatus, setModelStatus] = useState<PictureModelStatus | null>(null);
  const [job, setJob] = useState<PictureAnalysisJob | null>(null);
  const [collections, setCollections] = useState<PictureCollection[]>([]);
  const [collectionId, setCollectionId] = useState("all");
  const [search, setSearch] = useState("");
  const [items, setItems] = useState<PictureItem[]>([]);
  const [total, setTotal] = useState(0);
  const [loading, setLoading] = useState(false);
  const [selected, setSelected] = useState<string[]>([]);
  const [previewed, setPreviewed] = useState<PictureItem | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [searchMode, setSearchMode] = useState<string | null>(null);
  const [destination, setDestination] = useRememberedFolder(DESTINATION_MEMORY_KEY);
  const [layout, setLayout] = useState<CopyLayout>("primary_category");
  const [copyJob, setCopyJob] = useState<PictureCopyJob | null>(null);
  const [planItems, setPlanItems] = useState<PictureCopyPlanItem[]>([]);
  const [modelPackPath, setModelPackPath] = useState("");

  const tickets = useRef(new GalleryTickets());
  const current = useRef({ search, collectionId, offset: 0 });
  current.current = { ...current.current, search, collectionId };

  const refreshCollections = useCallback(async () => {
    try {
      setCollections((await api.pictureListCollections({})).collections);
    } catch (failure) {
      setError(messageOf(failure));
    }
  }, [api]);

  useEffect(() => {
    void (async () => {
      try {
        const listed = (await api.catalogListRoots({})).roots;
        setRoots(listed);
        setSelectedRoots((chosen) => (chosen.length > 0 ? chosen : listed.map((root) => root.rootPath)));
      } catch (failure) {
        setError(messageOf(failure));
      }
    })();
    void (async () => {
      try {
        setModelStatus((await api.pictureModelStatus({})).status);
      } catch (failure) {
        setError(messageOf(failure));
      }
    })();
    void refreshCollections();
    void (async () => {
      try {
        const found = (await api.pictureGetAnalysisJob({})).job;
        setJob((shown) => shown ?? found);
      } catch {
        // A job that cannot be fetched at opening is simply not shown.
      }
    })();
  }, [api, refreshCollections]);

  useEffect(
    () =>
      api.onAnalysisProgress((event) => {
        setJob((shown) => applyAnalysisProgress(shown, event, now()));
        if (event.status === "complete") void refreshCollections();
      }),
    [api, now, refreshCollections],
  );

  const loadPage = useCallback(
    async (first: boolean) => {
      const query = current.current.search.trim();
      const collection = current.current.collectionId;
      const offset = first ? 0 : current.current.offset;
      const held = tickets.current.take(query, collection);
      setLoading(true);
      try {
        let page: { items: PictureItem[]; total: number };
        let mode: string | null = null;
        let message: string | undefined;
        if (query !== "") {
          const found = await api.pictureSemanticSearch({ query, collectionId: collection, offset, limit: PAGE_SIZE });
          page = found;
          mode = found.mode;
          message = found.message;
        } else {
          page = await api.pictureListItems({ collectionId: collection, offset, limit: PAGE_SIZE });
        }
        // A newer load, or a search or collection changed since, owns the gallery now.
        if (!tickets.current.isCurrent(held, current.current.search.trim(), current.current.collectionId)) return;
        current.current.offset = offset + page.items.length;
        setItems((shown) => (first ? page.items : [...shown, ...page.items]));
        setTotal(page.total);
        setSearchMode(mode);
        if (message) setError(message);
        setLoading(false);
      } catch (failure) {
        if (!tickets.current.isCurrent(held, current.current.search.trim(), current.current.collectionId)) return;
        setError(messageOf(failure));
        setLoading(false);
      }
    },
    [api],
  );

  useEffect(() => {
    if (stage === "gallery") void loadPage(true);
  }, [stage, collectionId, search, loadPage]);

  const run = useCallback(async (work: () => Promise<void>) => {
    setBusy(true);
    try {
      await work();
    } catch (failure) {
      setError(messageOf(failure));
    } finally {
      setBusy(false);
    }
  }, []);

  const jobRunning = job?.status === "running";

  return {
    stage,
    setStage,
    roots,
    selectedRoots,
    toggleRoot: (rootPath: string) =>
      setSelectedRoots((chosen) => (chosen.includes(rootPath) ? chosen.filter((path) => path !== rootPath) : [...chosen, rootPath])),
    modelStatus,
    job,
    jobRunning,
    collections,
    collectionId,
    setCollectionId,
    search,
    setSearch,
    items,
    total,
    loading,
    selected,
    previewed,
    busy,
    error,
    dismissError: () => setError(null),
    searchMode,
    destination,
    setDestination,
    layout,
    setLayout,
    copyJob,
    planItems,
    modelPackPath,
    setModelPackPath,
    reload: () => void loadPage(true),
    loadMore: () => void loadPage(false),
    toggleItem: (item: PictureItem) => {
      setPreviewed(item);
      setSelected((chosen) => (chosen.includes(item.fileId) ? chosen.filter((id) => id !== item.fileId) : [...chosen, item.fileId]));
    },
    startAnalysis: () =>
      run(async () => {
        const started = await api.pictureStartAnalysis({ rootPaths: selectedRoots });
        setJob(started.job);
        setStage("analyze");
      }),
    cancelAnalysis: () =>
      run(async () => {
        if (job) setJob((await api.pictureCancelAnalysis({ jobId: job.id })).job);
      }),
    installModel: () => {
      const path = modelPackPath.trim();
      if (path === "") {
        setError("Enter a local model pack folder path");
        return Promise.resolve();
      }
      return run(async () => setModelStatus((await api.pictureInstallModel({ sourcePath: path })).status));
    },
    label: (label: PictureLabel) =>
      run(async () => {
        await api.pictureSetLabels({ labels: selected.map((fileId) => ({ fileId, collectionId, label })) });
        setSelected([]);
        await loadPage(true);
      }),
    buildPlan: () => {
      const root = destination.trim();
      if (root === "") {
        setError("Choose a destination folder");
        return Promise.resolve();
      }
      return run(async () => {
        const plan = await api.pictureBuildCopyPlan({
          destinationRoot: root,
          layout,
          collisionPolicy: "rename",
          collectionIds: [collectionId],
          ...(selected.length > 0 ? { fileIds: selected } : {}),
        });
        setCopyJob(plan.job);
        setPlanItems(plan.items);
        if (plan.blockedReason) setError(plan.blockedReason);
        setStage("plan");
      });
    },
    applyPlan: () => {
      if (!copyJob) return Promise.resolve();
      const count = planItems.length > 0 ? planItems.length : copyJob.planned;
      if (!confirm(copyConfirmText(count, copyJob.destinationRoot))) return Promise.resolve();
      return run(async () => {
        setCopyJob((await api.pictureApplyCopyPlan({ jobId: copyJob.id })).job);
        setStage("results");
      });
    },
    undoCopy: () =>
      run(async () => {
        if (copyJob) setCopyJob((await api.pictureUndoCopy({ jobId: copyJob.id })).job);
      }),
  };
}

export type Organiser = ReturnType<typeof useOrganiser>;
