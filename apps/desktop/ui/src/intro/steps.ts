// The intro's steps, in order: what each shows and for how long. The flat pictures and the
// 3D stage both read this table.

export interface IntroStep {
  id: "intro" | "connect" | "ask" | "any-ai" | "control" | "start";
  label: string;
  headline: string;
  line: string;
  seconds?: number;
}

export const introSteps: IntroStep[] = [
  {
    id: "intro",
    label: "Intro",
    headline: "One memory. Any AI.",
    line: "Your email, files and chats are scattered across dozens of apps. Pemrik gathers them into one private memory for any AI you choose.",
    seconds: 4,
  },
  {
    id: "connect",
    label: "Connect",
    headline: "Connect every account.",
    line: "Sign in to each account and import your ChatGPT history. It all lands in one private memory, in storage you control.",
    seconds: 4,
  },
  {
    id: "ask",
    label: "Ask",
    headline: "Ask like you’d ask a friend.",
    line: "Search your whole digital life in plain words. Every answer shows where it came from.",
    seconds: 4.5,
  },
  {
    id: "any-ai",
    label: "Any AI",
    headline: "AI changes. Your memory stays.",
    line: "Pick the AI for each question — or let the AI apps you already use search your memory, with your permission.",
    seconds: 5,
  },
  {
    id: "control",
    label: "Control",
    headline: "You decide what each AI sees.",
    line: "Sort your memory into vaults like Work, Startup and Personal. Hide any vault from any AI.",
    seconds: 4.5,
  },
  {
    id: "start",
    label: "Privacy",
    headline: "Your AI should remember your world\u00a0— without owning it.",
    line: "With Pemrik, your memory stays on your own computer or in your private cloud, encrypted with your key.",
  },
];

export const lastStep = introSteps.length - 1;

// How long a step stays before the next one, in milliseconds.
export const stepMillis = (index: number) => (introSteps[index]?.seconds ?? 4) * 1000;
