// The sentence each area of the command table answers with while its screens are not in
// this build; the routes of those screens show it.
export const areas = {
  ai: "Not in this build of Pemrik yet: Ask, AI settings and AI access.",
  files: "Not in this build of Pemrik yet: files, photos and storage.",
  connections: "Not in this build of Pemrik yet: connections and imports.",
};
