import { useState } from "react";
import { userErrorMessage } from "../../sidecar";
import type { VideoStreamsReply } from "../api/contract.gen";
import type { VideoSidecarApi } from "../api/videoSidecarApi";
import { readNumberField, streamResultLines, streamsPayload } from "../model/tools";
import { InputVideoField, NumberInput, OutputFolderField, RunButton, ToolError, useToolOutputFolder } from "./ToolFields";

export function StreamsTool({ api }: { api: VideoSidecarApi }) {
  const [input, setInput] = useState("");
  const [folder, setFolder, browse] = useToolOutputFolder("video.tools.streams.output-folder");
  const [streamIndex, setStreamIndex] = useState("1");
  const [busy, setBusy] = useState(false);
  const [lines, setLines] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const run = async () => {
    setLines(null);
    setError(null);
    setBusy(true);
    try {
      const answer = await api.extractStreams<VideoStreamsReply>(streamsPayload(input.trim(), folder.trim(), readNumberField(streamIndex, 0)));
      setLines(streamResultLines(answer.outputs));
    } catch (failure) {
      setError(userErrorMessage(failure, "video-tools"));
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="grid gap-3" aria-label="Extract streams">
      <InputVideoField memoryKey="video.tools.streams.input-file" value={input} onChange={setInput} />
      <NumberInput label="Stream index" value={streamIndex} onChange={setStreamIndex} />
      <OutputFolderField folder={folder} setFolder={setFolder} browse={browse} />
      <RunButton label="Extract stream" busyLabel="Extracting..." busy={busy} disabled={input.trim() === "" || folder.trim() === ""} onClick={() => void run()} />
      <ToolError error={error} />
      {lines !== null && <pre className="select-text text-xs">{lines}</pre>}
    </section>
  );
}
