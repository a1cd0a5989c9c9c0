// What the suite tells the person about file-manager requests.
export const explorerTexts = {
  queued: (label: string) => `Convert to ${label} queued`,
  started: (label: string) => `Convert to ${label} started`,
  noFiles: (label: string) => `No supported files to convert to ${label}.`,
  convertNotInBuild: "This install cannot convert to that type.",
  catalogNotInBuild: "This install cannot add folders to Norvo Catalog.",
  convertFailed: "Could not start Convert to from the file manager.",
  convertFailedDetail: "Explorer convert request failed.",
  catalogFailed: "Could not add the folder to Norvo Catalog.",
  catalogFailedDetail: "Explorer catalog request failed.",
  shortcutsMissing: "File Explorer shortcuts are missing. Click Repair to add the classic commands. On Windows 11 they appear under Show more options.",
} as const;
