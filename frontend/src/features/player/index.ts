export { PlayerScreen, type PlayerScreenProps } from "./components/PlayerScreen";
export { PlayerScanOverlay } from "./components/ScanOverlay";
