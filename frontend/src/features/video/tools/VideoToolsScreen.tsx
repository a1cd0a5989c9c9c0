import { useState } from "react";
import { Button } from "../../../components/ui/button";
import type { VideoSidecarApi } from "../api/videoSidecarApi";
import { ClipTool } from "./ClipTool";
import { StreamsTool } from "./StreamsTool";
import { ThumbnailsTool } from "./ThumbnailsTool";

// The video module's single-file tools. They talk to the module directly:
// no wizard, no flow and no run lock, and only their output folders are
// remembered between visits.

type Tool = "thumbnails" | "clip" | "streams";
const TOOLS: [Tool, string][] = [
  ["thumbnails", "Thumbnails"],
  ["clip", "Clip / GIF"],
  ["streams", "Extract streams"],
];

export function VideoToolsScreen({ api }: { api: VideoSidecarApi }) {
  const [tool, setTool] = useState<Tool>("thumbnails");
  return (
    <div className="grid max-w-3xl gap-4 p-6">
      <div className="grid gap-1">
        <h1 className="text-xl font-semibold">Tools</h1>
        <p className="text-sm text-muted-foreground">Thumbnails, animated clips, and stream extraction.</p>
      </div>
      <div role="group" aria-label="Video tool" className="flex gap-2">
        {TOOLS.map(([id, label]) => (
          <Button key={id} size="sm" variant={tool === id ? "default" : "outline"} aria-pressed={tool === id} onClick={() => setTool(id)}>
            {label}
          </Button>
        ))}
      </div>
      {tool === "thumbnails" && <ThumbnailsTool api={api} />}
      {tool === "clip" && <ClipTool api={api} />}
      {tool === "streams" && <StreamsTool api={api} />}
    </div>
  );
}
