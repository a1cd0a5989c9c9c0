// The window event that says the catalog's contents changed. The catalog's
// scans send it, and so does the jobs feature's duplicate-analysis poll when
// the analysis it follows stops, which is why it lives below both.

export const CATALOG_CHANGED_EVENT = "norvo-cleanup:catalog-changed";
