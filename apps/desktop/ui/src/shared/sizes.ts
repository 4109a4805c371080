// Sizes in decimal units, as the sidebar and the screens show them.
const units = [" KB", " MB", " GB", " TB"];

export function formatBytes(bytes: number): string {
  if (bytes < 1000) return `${bytes} B`;
  let value = bytes / 1000;
  let unit = 0;
  while (value >= 1000 && unit < units.length - 1) {
    value /= 1000;
    unit += 1;
  }
  return (value < 100 ? value.toFixed(1) : value.toFixed(0)) + units[unit];
}

export function grouped(value: number): string {
  return Math.round(value).toLocaleString("en-US");
}

// A path as the screens show it: the home folder's prefix as "~".
export function shortHome(path: string): string {
  const home = /^\/home\/[^/]+(?=\/|$)/.exec(path);
  return home ? "~" + path.slice(home[0].length) : path;
}
