// Where the intro's 3D stage comes from: its own chunk, fetched on first use.
import type { StageLoader } from "./IntroHost";

export const defaultStageLoader: StageLoader = () => import("./scene/Stage");
