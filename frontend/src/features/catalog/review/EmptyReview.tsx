import { Button } from "../../../components/ui/button";
import { Card, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import type { ReviewStage } from "./reviewModel";

const COPY: Record<ReviewStage, { title: string; text: string; about: string; tools: [string, string][] }> = {
  Organize: {
    title: "Nothing to organize yet",
    text: "Run Discover with Rename, Metadata, Loudness, or Trim silence enabled. Their proposals will land here for review.",
    about: "What Organize does",
    tools: [
      ["Rename", " - token templates, with undo"],
      ["Metadata", " - fix obvious tag mistakes"],
      ["Loudness", " - EBU R128 or ReplayGain"],
      ["Trim silence", " - cut quiet starts and ends"],
    ],
  },
  "Clean Up": {
    title: "Nothing to review yet",
    text: "Run Discover to turn indexed sources into findings. They will land here when there is cleanup work to review.",
    about: "What Norvo Catalog does",
    tools: [
      ["Outliers", " - unusual or orphaned files worth a look"],
      ["Dedupe", " - content-based, not filename-based"],
      ["Junk", " - silence, tiny files, blank frames"],
    ],
  },
};

export function EmptyReview({ stage, onDiscover }: { stage: ReviewStage; onDiscover: () => void }) {
  const copy = COPY[stage];
  return (
    <div className="grid gap-3 md:grid-cols-2" data-slot="review-empty">
      <Card>
        <CardHeader>
          <CardTitle>{copy.title}</CardTitle>
        </CardHeader>
        <CardPanel className="grid justify-items-start gap-3 text-sm">
          <p className="text-muted-foreground">{copy.text}</p>
          <Button variant="proceed" onClick={onDiscover}>
            Go to Discover
          </Button>
        </CardPanel>
      </Card>
      <Card>
        <CardHeader>
          <CardTitle>{copy.about}</CardTitle>
        </CardHeader>
        <CardPanel className="grid gap-2 text-sm">
          <ul className="grid gap-1">
            {copy.tools.map(([name, text]) => (
              <li key={name}>
                <strong>{name}</strong>
                {text}
              </li>
            ))}
          </ul>
          <p className="text-muted-foreground">Works across audio, image, and video. Every apply writes an undo journal.</p>
        </CardPanel>
      </Card>
    </div>
  );
}
