// Simplified pictures of the services and companies the drive connects to, and the
// fallback for a service without one.
import { circle, ellipse, fill, large, path, rect, small, stroke, text, type Mark } from "./mark";

const google = { blue: "#4285f4", red: "#ea4335", yellow: "#fbbc04", green: "#34a853" };

const knot: Mark = {
  shapes: [
    ...[0, 60, 120].map((angle) => ellipse(24, 24, 15, 7, stroke("#0d0d0d", 3.2, { transform: `rotate(${angle} 24 24)` }))),
    ...[0, 60, 120].map((angle) =>
      ellipse(24, 24, 7, 15, stroke("#0d0d0d", 1.4, { transform: `rotate(${angle} 24 24)`, opacity: 0.5, lod: large })),
    ),
  ],
};

const burst: Mark = {
  shapes: Array.from({ length: 12 }, (_, i) =>
    path("M24 24L24 8", stroke("#d97757", 4.2, { transform: `rotate(${i * 30} 24 24)` })),
  ),
};

const star = (gradient: string): Mark => ({
  gradients: [
    {
      id: gradient,
      kind: "linear",
      x1: 10,
      y1: 38,
      x2: 38,
      y2: 10,
      stops: [
        { offset: 0, color: "#4b90ff" },
        { offset: 0.5, color: "#6d84f6" },
        { offset: 1, color: "#a07ef3" },
      ],
    },
  ],
  shapes: [path("M24 6C25.5 16 32 22.5 42 24C32 25.5 25.5 32 24 42C22.5 32 16 25.5 6 24C16 22.5 22.5 16 24 6Z", fill(`grad:${gradient}`))],
});

const folderWithArrow: Mark = {
  shapes: [
    path("M7 15a3 3 0 0 1 3-3h8l4 4h16a3 3 0 0 1 3 3v16a3 3 0 0 1-3 3H10a3 3 0 0 1-3-3Z", fill("#64748b")),
    path("M24 33V22M19 26.5l5-5 5 5", stroke("#fff", 3)),
  ],
};

const globe: Mark = {
  gradients: [
    { id: "globe", kind: "linear", x1: 10, y1: 8, x2: 38, y2: 40, stops: [{ offset: 0, color: "#5b93f8" }, { offset: 1, color: "#2c5fd6" }] },
  ],
  shapes: [
    circle(24, 24, 17, fill("grad:globe")),
    ellipse(24, 24, 7, 17, stroke("#e9f1ff", 2)),
    path("M7 24h34M10 15h28M10 33h28", stroke("#e9f1ff", 2, { lod: large })),
    path("M7 24h34", stroke("#e9f1ff", 2.6, { lod: small })),
  ],
};

const cloudDiscs: Mark = {
  shapes: [
    circle(17, 26, 8, fill("#1ba0e1")),
    circle(25, 20, 9, fill("#1ba0e1")),
    circle(33, 25, 8, fill("#1ba0e1")),
    rect(12, 24, 26, 10, 5, fill("#1ba0e1")),
  ],
};

const diamonds: Mark = {
  shapes: [
    path("M16 10l8 5-8 5-8-5Z", fill("#2f7bf6")),
    path("M32 10l8 5-8 5-8-5Z", fill("#2f7bf6")),
    path("M16 20l8 5-8 5-8-5Z", fill("#2f7bf6")),
    path("M32 20l8 5-8 5-8-5Z", fill("#2f7bf6")),
    path("M24 31l8 5-8 5-8-5Z", fill("#2f7bf6")),
  ],
};

const octocat: Mark = {
  shapes: [
    path("M17 6h14l10 10v14L31 40H17L7 30V16Z", fill("#1f2328", { transform: "rotate(22.5 23.9 23)" })),
    path("M19 16v16M19 21a8 8 0 0 0 10 6", stroke("#fff", 2.8)),
    circle(29, 27, 2.6, fill("#fff")),
  ],
};

const sound: Mark = {
  shapes: [
    circle(24, 24, 18, fill("#1fcf62")),
    path("M14 19c7-2 14-1.5 20 2M15 25c6-1.5 11.5-1 16.5 1.5M16 30.5c5-1 9-.7 13 1", stroke("#fff", 2.8, { lod: large })),
    path("M14 19.5c7-2 14-1.5 20 2M15.5 26.5c6-1.5 11-1 16 1.5", stroke("#fff", 3.6, { lod: small })),
  ],
};

export const serviceMarks: Record<string, Mark> = {
  gmail: {
    shapes: [
      path("M8 14v20a2 2 0 0 0 2 2h5V20Z", fill(google.blue)),
      path("M40 14v20a2 2 0 0 1-2 2h-5V20Z", fill(google.green)),
      path("M8 14l16 12 16-12", stroke(google.red, 4.4, { join: "round" })),
      path("M33 20l7-6v4", fill(google.yellow)),
    ],
  },
  gdrive: {
    shapes: [
      path("M17 8h14l12 20H29Z", fill(google.yellow)),
      path("M17 8 5 29l7 11 12-20Z", fill(google.green)),
      path("M12 40h24l7-12H19Z", fill(google.blue)),
    ],
  },
  gcal: {
    shapes: [
      rect(8, 8, 32, 32, 5, fill("#fff", { stroke: "#dadce0", strokeWidth: 1.2 })),
      path("M8 13a5 5 0 0 1 5-5h22a5 5 0 0 1 5 5v4H8Z", fill("#3f80ef")),
      text(24, 29.5, "31", 15, { ...fill("#3f80ef"), fontWeight: 700, lod: large }),
      text(24, 29.5, "31", 18, { ...fill("#3f80ef"), fontWeight: 800, lod: small }),
    ],
  },
  youtube: {
    shapes: [rect(5, 12, 38, 24, 7, fill("#ff3b30")), path("M21 18v12l10-6Z", fill("#fff"))],
  },
  gemini: star("gemini"),
  outlook: {
    shapes: [
      rect(18, 10, 22, 28, 3, fill("#1170cf", { opacity: 0.55 })),
      rect(6, 14, 22, 20, 3, fill("#1170cf")),
      ellipse(17, 24, 5, 6, stroke("#fff", 3)),
    ],
  },
  onedrive: {
    gradients: [
      { id: "cloud", kind: "linear", x1: 8, y1: 16, x2: 40, y2: 36, stops: [{ offset: 0, color: "#3aa7f5" }, { offset: 1, color: "#0f5fd2" }] },
    ],
    shapes: [path("M13 36a8 8 0 0 1-1-15.9A11 11 0 0 1 33 17a9 9 0 0 1 3 19Z", fill("grad:cloud"))],
  },
  teams: {
    shapes: [
      circle(33, 15, 5, fill("#4a5bd4", { opacity: 0.6 })),
      rect(27, 21, 14, 15, 5, fill("#4a5bd4", { opacity: 0.6 })),
      rect(7, 13, 24, 24, 4, fill("#4a5bd4")),
      path("M13 20h12M19 20v11", stroke("#fff", 3.2)),
    ],
  },
  slack: {
    shapes: [
      rect(20, 6, 7, 18, 3.5, fill("#36c0ee")),
      rect(24, 20, 18, 7, 3.5, fill("#2eb67d")),
      rect(21, 24, 7, 18, 3.5, fill("#ecb22e")),
      rect(6, 21, 18, 7, 3.5, fill("#e3245f")),
    ],
  },
  notion: {
    shapes: [
      rect(9, 8, 30, 32, 5, { fill: "#fff", stroke: "#191919", strokeWidth: 2.6, join: "round" }),
      path("M17 32V17l14 15V17", stroke("#191919", 3, { cap: "square", join: "miter" })),
    ],
  },
  github: octocat,
  chatgpt: knot,
  claude: burst,
  spotify: sound,
  reddit: {
    shapes: [
      circle(24, 27, 15, fill("#ff5417")),
      circle(34, 9, 3, fill("#ff5417")),
      path("M24 13l3-6 7 2", stroke("#ff5417", 2)),
      circle(18.5, 26, 2.4, fill("#fff")),
      circle(29.5, 26, 2.4, fill("#fff")),
      path("M18 32.5c3.5 2.5 8.5 2.5 12 0", stroke("#fff", 2.2)),
    ],
  },
  dropbox: diamonds,
  facebook: {
    shapes: [circle(24, 24, 18, fill("#1d74ea")), path("M26.5 42V28h4.5l.8-5.5h-5.3v-3.2c0-1.6.6-2.8 2.9-2.8H32v-5a36 36 0 0 0-4-.3c-4.2 0-7 2.4-7 7v4.3H16.5V28H21v14Z", fill("#fff"))],
  },
  instagram: {
    gradients: [
      {
        id: "insta",
        kind: "radial",
        cx: 14,
        cy: 44,
        r: 46,
        stops: [
          { offset: 0, color: "#ffd66b" },
          { offset: 0.25, color: "#fd8a33" },
          { offset: 0.5, color: "#ee2f6c" },
          { offset: 0.75, color: "#b2309f" },
          { offset: 1, color: "#6a46d1" },
        ],
      },
    ],
    shapes: [
      rect(6, 6, 36, 36, 10, fill("grad:insta")),
      rect(13, 13, 22, 22, 7, stroke("#fff", 3)),
      circle(24, 24, 5.5, stroke("#fff", 3)),
      circle(31.5, 16.5, 1.8, fill("#fff", { lod: large })),
    ],
  },
  browser: globe,
  uploads: folderWithArrow,
  salesforce: cloudDiscs,
};

export const fallbackMark: Mark = {
  shapes: [
    rect(7, 7, 34, 34, 9, fill("#e2e8f0")),
    circle(24, 24, 9, stroke("#64748b", 3)),
    path("M24 11v4M24 33v4M11 24h4M33 24h4", stroke("#64748b", 3)),
  ],
};

export const providerMarks: Record<string, Mark> = {
  google: {
    shapes: [
      path("M39 24c0-1.2-.1-2.2-.3-3.3H24v6.3h8.4a7.3 7.3 0 0 1-3.1 4.7", stroke(google.blue, 5.4, { cap: "butt" })),
      path("M29.3 31.7A15 15 0 0 1 10.6 30", stroke(google.green, 5.4, { cap: "butt" })),
      path("M10.6 30a15 15 0 0 1 0-12", stroke(google.yellow, 5.4, { cap: "butt" })),
      path("M10.6 18a15 15 0 0 1 23.2-4.3", stroke(google.red, 5.4, { cap: "butt" })),
    ],
  },
  microsoft: {
    shapes: [
      rect(8, 8, 15, 15, 0, fill("#f25c2a")),
      rect(25, 8, 15, 15, 0, fill("#7fbb1c")),
      rect(8, 25, 15, 15, 0, fill("#1fa4ec")),
      rect(25, 25, 15, 15, 0, fill("#fbb817")),
    ],
  },
  slack: serviceMarks.slack,
  notion: serviceMarks.notion,
  github: serviceMarks.github,
  openai: serviceMarks.chatgpt,
  anthropic: serviceMarks.claude,
  spotify: serviceMarks.spotify,
  reddit: serviceMarks.reddit,
  dropbox: serviceMarks.dropbox,
  meta: {
    gradients: [
      { id: "meta", kind: "linear", x1: 6, y1: 24, x2: 42, y2: 24, stops: [{ offset: 0, color: "#2d8cff" }, { offset: 1, color: "#0a5ee3" }] },
    ],
    shapes: [path("M24 24c-4-6-7-9-10.5-9C9 15 6 19.5 6 25c0 4 2 7 5 7 4 0 7-5 13-8 6 3 9 8 13 8 3 0 5-3 5-7 0-5.5-3-10-7.5-10C31 15 28 18 24 24Z", stroke("grad:meta", 4))],
  },
  browser: serviceMarks.browser,
  device: serviceMarks.uploads,
  salesforce: serviceMarks.salesforce,
};
