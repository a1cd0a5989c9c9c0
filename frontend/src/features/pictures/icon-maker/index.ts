export { IconMakerScreen, type IconMakerScreenProps } from "./IconMakerScreen";
export { IconMakerController, type IconMakerApi, type IconMakerState } from "./controller";
