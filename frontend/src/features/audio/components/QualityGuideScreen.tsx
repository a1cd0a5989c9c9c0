import { Card, CardDescription, CardHeader, CardPanel, CardTitle } from "../../../components/ui/card";
import { WizardNavBar } from "../../../components/WizardNavBar";

// The format guide: which output format suits which use, leading back to the
// convert wizard's output step.

interface FormatAdvice {
  title: string;
  format: string;
  bestFor: string;
  tradeoff: string;
}

export const FORMAT_ADVICE: readonly FormatAdvice[] = [
  {
    title: "Great for everything",
    format: "OGG Vorbis",
    bestFor: "Higher quality at smaller file sizes than MP3. Great support on phones, computers, apps, and games.",
    tradeoff: "A few car stereos, TVs, and older players still need MP3 instead.",
  },
  {
    title: "Hardware compatibility",
    format: "MP3",
    bestFor: "Car stereos, TVs, receivers, and other devices that don't support OGG Vorbis.",
    tradeoff: "Larger files or lower quality than OGG at the same size. Pick it when the player is the constraint.",
  },
  {
    title: "Keep exact quality",
    format: "FLAC",
    bestFor: "Lossless compression. Preserves the original audio exactly while taking less space than WAV.",
    tradeoff: "Usually for people who already know they want lossless audio.",
  },
  {
    title: "Smallest files",
    format: "Opus",
    bestFor: "More efficient than Vorbis, especially at low bitrates. Great when file size matters.",
    tradeoff: "Sounds good for the size, but compatibility is the catch.",
  },
  {
    title: "Apple, phones & video",
    format: "M4A / AAC",
    bestFor: "Widely supported by Apple devices, phones, video software, streaming, and consumer hardware.",
    tradeoff: "A strong everyday choice when the destination is Apple or video.",
  },
];

export function QualityGuideScreen({ navigate }: { navigate: (path: string) => void }) {
  const toConvert = () => navigate("/audio/convert");
  return (
    <div className="flex h-full flex-col" data-slot="audio-quality-guide">
      <div className="mx-auto grid w-full max-w-4xl flex-1 content-start gap-4 overflow-auto p-6">
        <Card>
          <CardHeader>
            <CardTitle>Which audio format should I pick?</CardTitle>
            <CardDescription>
              Output format affects sound, file size, and where the file will play. Norvo mode uses safe defaults for each format. When in doubt, pick OGG Vorbis. Pick MP3 for devices that don't play OGG.
            </CardDescription>
          </CardHeader>
          <CardPanel className="grid gap-3">
            <p className="text-xs font-semibold uppercase tracking-wide text-muted-foreground">Norvo mode guide</p>
            <ul className="grid gap-3 sm:grid-cols-2">
              {FORMAT_ADVICE.map((advice) => (
                <li key={advice.format} aria-label={advice.title} className="grid content-start gap-2 rounded-lg border p-4">
                  <div className="grid gap-0.5">
                    <h2 className="text-sm font-semibold">{advice.title}</h2>
                    <p className="text-xs font-medium text-primary">{advice.format}</p>
                  </div>
                  <p className="text-sm">
                    <span className="font-medium">Best for: </span>
                    {advice.bestFor}
                  </p>
                  <p className="text-sm text-muted-foreground">
                    <span className="font-medium">Tradeoff: </span>
                    {advice.tradeoff}
                  </p>
                </li>
              ))}
            </ul>
          </CardPanel>
        </Card>
      </div>
      <WizardNavBar back={{ onClick: toConvert }} next={{ label: "Pick a format", onClick: toConvert }} />
    </div>
  );
}
