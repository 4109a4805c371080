// The screen the application shows. The route lives in memory only: every start opens the
// whole drive.

export type Route =
  | { name: "ask"; initialQuestion?: unknown; path?: unknown }
  | { name: "drive"; path: string; preview?: string }
  | { name: "connections" }
  | { name: "storage" }
  | { name: "access" }
  | { name: "activity" }
  | { name: "settings" };

export type RouteName = Route["name"];

export const startRoute: Route = { name: "drive", path: "/" };

// A route to Ask about one file of the drive.
export function askAbout(path: string): Route {
  const name = path.split("/").filter(Boolean).pop() ?? path;
  return { name: "ask", initialQuestion: `About ${name}: `, path };
}

// The question an Ask route carries, as the composer starts with it, and where the cursor
// goes: right after the initial question. None when the route's fields are not usable.
export function askDraft(route: Route): { text: string; cursor: number } | null {
  if (route.name !== "ask") return null;
  const { initialQuestion, path } = route;
  if (typeof initialQuestion !== "string" || typeof path !== "string" || !path.startsWith("/")) return null;
  return { text: `${initialQuestion}\n\nFile in Pemrik: ${JSON.stringify(path)}`, cursor: initialQuestion.length };
}

// The first segment of a drive path: the vault it is in, or none for the whole drive.
export function vaultOf(path: string): string | null {
  const first = path.split("/").filter(Boolean)[0];
  return first ?? null;
}
