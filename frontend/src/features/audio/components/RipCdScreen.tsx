/**
 * The ripping route. Reading discs is offered on Windows only and this build
 * runs on Linux, so the route always explains that, also while the audio
 * module has not yet told the platform or failed to (the user agent already
 * tells it, as the sidebar trusts), rather than open a wizard that could only
 * fail and keep polling for drives.
 */
export function RipCdScreen() {
  return (
    <section className="mx-auto flex max-w-2xl flex-col gap-3 p-8" data-slot="rip-cd-notice">
      <h1 className="text-2xl font-semibold">CD &amp; DVD ripping</h1>
      <p className="text-sm text-muted-foreground">
        CD and DVD ripping requires Windows in this version. macOS and Linux builds include batch convert and metadata tools; rip is not offered on
        those platforms.
      </p>
    </section>
  );
}
