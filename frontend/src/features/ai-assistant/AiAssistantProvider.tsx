import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { registerCloseStep } from "../../lib/closeSteps";
import { isDesktopApp } from "../../platform/bridge";
import { useFlowStore, type FlowStore } from "../jobs";
import { moduleLockQueue } from "../sidecar";
import { createWatchdogApiHandler, useWatchdog, type WatchdogApiHandler } from "../watchdog";
import { aiConnectionHost, type AiConnectionHost, type AiConnectionInfo, type PairingReview } from "./hostApi";
import { AppConfirmationOwner } from "./model/confirmationOwner";
import { PollLoop, type ConnectionStatus } from "./model/connection";
import { AutomationJobDispatcher, type AutomationJobRecord, type JobSaver } from "./model/dispatcher";
import { ReviewWindow } from "./ui/ReviewWindow";

// Owns the AI assistant connection of this window: the pairing steps the
// settings card calls, and while a device is paired the poll loop with its
// dispatcher, confirmation owner and review window.

export interface AiAssistantContextValue {
  /** Null until the host has answered; the card then shows no state it cannot know yet. */
  info: AiConnectionInfo | null;
  status: ConnectionStatus;
  review: (code: string) => Promise<PairingReview>;
  approve: () => Promise<void>;
  disconnect: () => Promise<void>;
}

const NOT_CONFIGURED: AiConnectionInfo = { configured: false, connected: false, connectorUrl: null };

export const AiAssistantContext = createContext<AiAssistantContextValue | null>(null);

export function useAiAssistant(): AiAssistantContextValue | null {
  return useContext(AiAssistantContext);
}

const MAX_JOB_RECORDS = 100;

/** The job records of the flow "automation", newest first, one per id. */
export function flowJobSaver(store: FlowStore): JobSaver {
  return {
    save(record: AutomationJobRecord, replaces?: string) {
      store.set<unknown[]>(
        "jobs",
        (previous) => {
          const list = Array.isArray(previous) ? previous : [];
          const target = replaces ?? record.id;
          const at = list.findIndex((job) => (job as { id?: unknown } | null)?.id === target);
          const others = list.filter((job, index) => index !== at && (job as { id?: unknown } | null)?.id !== record.id);
          if (at < 0) return [record, ...others].slice(0, MAX_JOB_RECORDS);
          const kept = [...others];
          kept.splice(Math.min(at, kept.length), 0, record);
          return kept.slice(0, MAX_JOB_RECORDS);
        },
        [],
      );
    },
  };
}

export function AiAssistantProvider({ children, host = aiConnectionHost }: { children: ReactNode; host?: AiConnectionHost }) {
  // Outside the desktop window there is no host to ask: not configured.
  const [info, setInfo] = useState<AiConnectionInfo | null>(() => (isDesktopApp() ? null : NOT_CONFIGURED));
  const [status, setStatus] = useState<ConnectionStatus>("disconnected");
  const [owner, setOwner] = useState<AppConfirmationOwner | null>(null);
  const jobsFlow = useFlowStore("automation");
  const { controller } = useWatchdog();
  const userDisconnecting = useRef(false);
  const loopRef = useRef<PollLoop | null>(null);

  // The watch-folder handler of the assistant: its own previews and
  // operations, over whichever watch engine is loaded now.
  const watchHandler = useRef<{ controller: unknown; handler: WatchdogApiHandler } | null>(null);
  const controllerRef = useRef(controller);
  controllerRef.current = controller;

  const refreshInfo = useCallback(async () => {
    if (!isDesktopApp()) return;
    setInfo(await host.info());
  }, [host]);

  useEffect(() => {
    if (!isDesktopApp()) return;
    let live = true;
    host.info().then(
      (next) => {
        if (live) setInfo(next);
      },
      () => {
        if (!live) return;
        // The pairing form stays, with the status saying why nothing answers.
        setInfo({ configured: true, connected: false, connectorUrl: null });
        setStatus("unavailable");
      },
    );
    return () => {
      live = false;
    };
  }, [host]);

  const connected = info?.connected ?? false;
  useEffect(() => {
    if (!connected) return;
    const dispatcher = new AutomationJobDispatcher({
      api: (request, expires) => host.api(request, expires),
      watchdog: () => {
        const current = controllerRef.current;
        if (!current) return null;
        if (watchHandler.current?.controller !== current) watchHandler.current = { controller: current, handler: createWatchdogApiHandler(current) };
        return watchHandler.current.handler;
      },
      jobs: flowJobSaver(jobsFlow),
      locks: moduleLockQueue,
    });
    const confirmations = new AppConfirmationOwner({
      dispatcher,
      host: { open: host.confirmationOpen, cancel: host.confirmationCancel, consume: host.confirmationConsume },
    });
    const loop = new PollLoop({
      host: { poll: host.poll, reply: host.reply, disconnect: host.disconnect },
      dispatcher,
      owner: confirmations,
      setStatus,
      onExpired: () => setInfo((previous) => (previous ? { ...previous, connected: false } : previous)),
      userDisconnecting: () => userDisconnecting.current,
    });
    loopRef.current = loop;
    setOwner(confirmations);
    loop.start();
    // Closing the suite ends the connection first: running jobs are
    // cancelled and the pairing is revoked before the window goes.
    const unregister = registerCloseStep(() => loop.stop());
    return () => {
      unregister();
      if (loopRef.current === loop) loopRef.current = null;
      setOwner((current) => (current === confirmations ? null : current));
      void loop.stop().catch(() => undefined);
    };
  }, [connected, host, jobsFlow]);

  const review = useCallback((code: string) => host.review(code), [host]);

  const approve = useCallback(async () => {
    await host.approve();
    userDisconnecting.current = false;
    await refreshInfo();
  }, [host, refreshInfo]);

  const disconnect = useCallback(async () => {
    userDisconnecting.current = true;
    let failed = false;
    try {
      const loop = loopRef.current;
      if (loop) await loop.stop();
      else await host.disconnect();
    } catch {
      failed = true;
    }
    setInfo((previous) => (previous ? { ...previous, connected: false } : previous));
    setStatus(failed ? "stoppedLocally" : "disconnected");
    userDisconnecting.current = false;
    await refreshInfo().catch(() => undefined);
  }, [host, refreshInfo]);

  const value = useMemo<AiAssistantContextValue>(() => ({ info, status, review, approve, disconnect }), [info, status, review, approve, disconnect]);

  return (
    <AiAssistantContext.Provider value={value}>
      {children}
      {owner && <ReviewWindow owner={owner} />}
    </AiAssistantContext.Provider>
  );
}
