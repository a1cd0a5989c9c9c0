import { useState } from "react";
import { SettingsSectionCard } from "../../components/PageHeader";
import { Button } from "../../components/ui/button";
import { pushShellNotice } from "../../lib/notices";
import { checkForUpdate, type AvailableUpdate, type UpdateCheckResult } from "./checkForUpdate";
import { failureText } from "./failure";

// The General tab's update card. What it found lives only while it is shown.

function statusText(result: UpdateCheckResult): string {
  switch (result.status) {
    case "unavailable":
      return "Update checks are only available in the desktop app.";
    case "channel_unpublished":
      return "The update channel is not published yet.";
    case "up_to_date":
      return "You are on the latest version.";
    case "error":
      return result.message;
    case "available":
      return `Version ${result.update.version} is available.`;
  }
}

export interface UpdatesCardProps {
  check?: () => Promise<UpdateCheckResult>;
}

export function UpdatesCard({ check = checkForUpdate }: UpdatesCardProps) {
  const [busy, setBusy] = useState(false);
  const [update, setUpdate] = useState<AvailableUpdate | null>(null);
  const [status, setStatus] = useState("");

  const runCheck = async () => {
    setBusy(true);
    setUpdate(null);
    setStatus("");
    try {
      const result = await check();
      if (result.status === "available") setUpdate(result.update);
      setStatus(statusText(result));
    } finally {
      setBusy(false);
    }
  };

  const install = async (found: AvailableUpdate) => {
    setBusy(true);
    try {
      await found.install();
      setUpdate(null);
      setStatus(`Version ${found.version} installed. Restart the app to finish updating.`);
    } catch (error) {
      const message = failureText(error) || "Could not install the update.";
      setStatus(message);
      pushShellNotice({ level: "error", source: "Updates", message });
    } finally {
      setBusy(false);
    }
  };

  return (
    <SettingsSectionCard title="Updates" description="Check the update channel for this install." aria-label="App updates">
      <div className="grid gap-3">
        {update?.notes && <p className="text-sm whitespace-pre-line text-muted-foreground">{update.notes}</p>}
        {status && (
          <p role="status" className="text-sm">
            {status}
          </p>
        )}
        <div className="flex flex-wrap gap-2">
          <Button variant="outline" disabled={busy} onClick={() => void runCheck()}>
            {busy && !update ? "Checking…" : "Check for updates"}
          </Button>
          {update && (
            <Button disabled={busy} onClick={() => void install(update)}>
              {busy ? "Installing…" : `Install ${update.version}`}
            </Button>
          )}
        </div>
      </div>
    </SettingsSectionCard>
  );
}
