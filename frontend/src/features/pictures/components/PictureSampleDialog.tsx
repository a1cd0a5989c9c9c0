import { useSyncExternalStore } from "react";
import { PictureSamplePreview, useLatestWinsPreviewRequest } from "../../preview";
import type { PicturePreviewRunner } from "../controller/preview";
import { pictureFormatLabel, type PictureEncoding } from "../model/formats";
import { PictureEncodingRows } from "./PictureEncodingRows";

/**
 * The Review row's sample dialog: a released quality control encodes a new
 * sample (the newest change wins), and a good sample's quality becomes the
 * encoding of the outputs "Apply to" reaches.
 */
export function PictureSampleDialog({ runner }: { runner: PicturePreviewRunner }) {
  const session = useSyncExternalStore(runner.subscribe, () => runner.session);
  const { enqueue, cancelQueued, isQueuedPreviewing } = useLatestWinsPreviewRequest<PictureEncoding>(
    (encoding) => runner.encode(encoding),
    (encoding) => void runner.commit(encoding),
  );
  if (!session) return null;
  const close = () => {
    cancelQueued();
    runner.dismiss();
  };
  const label = pictureFormatLabel(session.outputFormat);
  return (
    <PictureSamplePreview
      open
      onClose={close}
      sample={session}
      formatLabel={label}
      readThumbnail={runner.readThumbnail}
      isPreviewing={isQueuedPreviewing}
      applyScope={session.scope}
      applyScopeCounts={runner.counts()}
      onApplyScopeChange={(scope) => runner.setScope(scope)}
      qualityControl={<PictureEncodingRows formats={[session.outputFormat]} encodings={{ [session.outputFormat]: session.encoding }} onChange={(_format, encoding) => enqueue(encoding)} />}
    />
  );
}
