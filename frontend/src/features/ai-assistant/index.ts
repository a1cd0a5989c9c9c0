export { AiAssistantProvider, useAiAssistant, type AiAssistantContextValue } from "./AiAssistantProvider";
export { AiAssistantCard } from "./ui/AiAssistantCard";
export type { AutomationApiRequest, AutomationAnswer } from "./model/request";
export type { AutomationJobRecord } from "./model/dispatcher";
