import { invoke } from "../../platform/bridge";
import type { AutomationAnswer, AutomationApiRequest } from "./model/request";

// The host's AI connection commands, as this feature calls them.

export interface AiConnectionInfo {
  configured: boolean;
  connected: boolean;
  connectorUrl: string | null;
}

export interface PairingReview {
  client: unknown;
  callback: unknown;
  expires: unknown;
}

export const aiConnectionHost = {
  info: () => invoke<AiConnectionInfo>("ai_connection_info"),
  review: (code: string) => invoke<PairingReview>("ai_connection_review", { code }),
  approve: () => invoke<null>("ai_connection_approve").then(() => undefined),
  disconnect: () => invoke<null>("ai_connection_disconnect").then(() => undefined),
  poll: () => invoke<unknown>("ai_connection_poll"),
  reply: (id: string, result: AutomationAnswer) => invoke<null>("ai_connection_reply", { id, result }).then(() => undefined),
  api: (request: AutomationApiRequest, expires: number) => invoke<AutomationAnswer>("ai_connection_api", { request, expires }),
  confirmationOpen: (request: AutomationApiRequest) => invoke<{ id: string; expires: number }>("ai_connection_confirmation_open", { request }),
  confirmationCancel: (id: string) => invoke<null>("ai_connection_confirmation_cancel", { id }).then(() => undefined),
  confirmationConsume: (id: string, request: AutomationApiRequest) =>
    invoke<null>("ai_connection_confirmation_consume", { id, request }).then(() => undefined),
};

export type AiConnectionHost = typeof aiConnectionHost;
