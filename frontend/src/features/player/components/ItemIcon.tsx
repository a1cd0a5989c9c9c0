import { Film, Image as ImageIcon, Music } from "lucide-react";
import type { PlayerKind } from "../model/kinds";

export function ItemIcon({ kind, className = "size-4 shrink-0 text-muted-foreground" }: { kind: PlayerKind; className?: string }) {
  if (kind === "audio") return <Music className={className} aria-hidden="true" />;
  if (kind === "video") return <Film className={className} aria-hidden="true" />;
  return <ImageIcon className={className} aria-hidden="true" />;
}

export const KIND_PILLS = [
  { value: "all", label: "All" },
  { value: "audio", label: "Audio" },
  { value: "video", label: "Video" },
  { value: "image", label: "Images" },
] as const;
