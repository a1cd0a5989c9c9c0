// Example data of the Organize and Protect preview pages. Nothing here
// reaches the disk or an account: every action of those pages opens a
// dialog that says so.

export interface ExampleCollection {
  id: "family" | "laptop" | "trips";
  name: string;
  files: number;
  size: string;
  locations: string[];
  health: string;
  checked: string;
  /** The Protect page's notice for this collection. */
  notice: { text: string; warning: boolean };
  /** The first saved location is offline. */
  firstOffline: boolean;
}

export const exampleCollections: readonly ExampleCollection[] = [
  {
    id: "family",
    name: "Family memories",
    files: 18_426,
    size: "126.4 GB",
    locations: ["Synology · Family archive", "USB archive drive"],
    health: "2 checked copies",
    checked: "Today, 9:42 AM",
    notice: { text: "Two checked copies on separate devices. Last check found no differences.", warning: false },
    firstOffline: false,
  },
  {
    id: "laptop",
    name: "Old laptop",
    files: 7_293,
    size: "38.2 GB",
    locations: ["Synology · Laptop archive"],
    health: "Only 1 copy",
    checked: "Yesterday, 4:18 PM",
    notice: { text: "Only one saved copy exists. Add a copy on another device to protect against losing this one.", warning: true },
    firstOffline: false,
  },
  {
    id: "trips",
    name: "Summer trips",
    files: 4_218,
    size: "54.8 GB",
    locations: ["USB photo drive", "Tamsel cloud"],
    health: "Drive offline",
    checked: "Sep 10, 11:06 AM",
    notice: { text: "USB photo drive is offline. Reconnect it before checking that copy again.", warning: true },
    firstOffline: true,
  },
];

export interface ExampleTool {
  title: string;
  description: string;
  example: string;
}

export const organizeTools: readonly ExampleTool[] = [
  { title: "Rename files", description: "Turn camera filenames into names you recognize.", example: "IMG_2048.jpg → 2018-07-14 Lake trip 001.jpg" },
  { title: "Arrange folders", description: "Group files by date, type or an arrangement you choose.", example: "DCIM/100CANON → Photos/2018/July" },
  { title: "Fix metadata", description: "Review missing dates, titles, artists and album information.", example: "Missing date → 2018-07-14" },
  { title: "Organize pictures", description: "Group related photos and review suggested albums.", example: "642 photos → 8 suggested albums" },
  { title: "Review duplicates", description: "Compare matching files before choosing what to keep.", example: "186 possible duplicates to compare" },
  { title: "More file tools", description: "Audio levels, silence trimming and other collection tools.", example: "Choose a tool and its file scope" },
];

export const PREVIEW_BANNER = "UI preview · Example collections and files. Actions are simulated; no files or accounts are changed.";
export const PREVIEW_DIALOG_DESCRIPTION = "UI preview only. No files, backups or accounts will change.";
