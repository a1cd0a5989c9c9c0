export { Shell, SUITE_WEBSITE, type ShellProps } from "./Shell";
export { ErrorBoundary, type BoundaryReport } from "./ErrorBoundary";
