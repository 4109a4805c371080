// The page elements of the drawings: any mark as a glyph or on a tile, the tables of
// services, providers, models, AI apps and file kinds, and the logo with its breathing ball.
import { createElement, useId, type ReactNode } from "react";
import { cn } from "../ui/cn";
import { appMarks, modelMarks } from "./ai";
import { fileKindMarks } from "./files";
import { letterMark } from "./letter";
import { ballMark, logoMark, ringMark } from "./logo";
import type { Mark } from "./mark";
import { renderMark, type SvgNode, type TileKind, type Variant } from "./render";

const effectiveSize = (size: number) => Math.max(8, size);
import { fallbackMark, providerMarks, serviceMarks } from "./services";

function toReact(item: SvgNode, key: number): ReactNode {
  const { tag, attrs, children } = item;
  return createElement(tag, { key, ...attrs }, item.text ?? children.map(toReact));
}

export function glyphPrefix(id: string): string {
  return `pglyph${id.replace(/[^A-Za-z0-9_-]/g, "")}-`;
}

export function tileShadow(size: number): string {
  const ink = (alpha: number) => `rgb(15 23 42 / ${alpha})`;
  if (size < 24) return `0 1px 1.5px ${ink(0.07)}`;
  if (size < 40) return `0 1px 2px ${ink(0.06)}, 0 2px 6px -2px ${ink(0.08)}`;
  return `0 1px 2px ${ink(0.05)}, 0 6px 14px -6px ${ink(0.12)}`;
}

export interface GlyphProps {
  mark: Mark;
  size: number;
  variant?: Variant;
  tile?: TileKind;
  title?: string;
  className?: string;
  children?: ReactNode;
  idPrefix?: string;
}

export function Glyph({ mark, size: asked, variant = "glyph", tile = "data", title, className, children, idPrefix }: GlyphProps) {
  const id = useId();
  const size = Math.max(8, asked);
  const nodes = renderMark(mark, { size, variant, tile, idPrefix: idPrefix ?? glyphPrefix(id) });
  const tiled = variant === "tile" && tile === "data";
  const label = title ? { role: "img", "aria-label": title } : { "aria-hidden": true };
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 48 48"
      fill="none"
      focusable="false"
      className={cn("inline-block shrink-0 select-none align-middle", className)}
      style={tiled ? { borderRadius: "22.92%", boxShadow: tileShadow(size) } : undefined}
      {...label}
    >
      {title ? <title>{title}</title> : null}
      {nodes.map(toReact)}
      {children}
    </svg>
  );
}

type TableGlyphProps = { size?: number; variant?: Variant; title?: string; className?: string };

export function ServiceGlyph({ service, size = 20, variant = "tile", title, className }: TableGlyphProps & { service: string }) {
  return <Glyph mark={serviceMarks[service] ?? fallbackMark} size={size} variant={variant} title={title} className={className} />;
}

export function ProviderGlyph({ provider, size = 20, variant = "tile", title, className }: TableGlyphProps & { provider: string }) {
  return <Glyph mark={providerMarks[provider] ?? fallbackMark} size={size} variant={variant} title={title} className={className} />;
}

export function ModelMark({ model, size = 20, variant = "tile", title, className }: TableGlyphProps & { model: string }) {
  return (
    <Glyph mark={modelMarks[model] ?? letterMark(model)} size={size} variant={variant} tile="ai-round" title={title} className={className} />
  );
}

export function AppMark({ app, name, size = 20, variant = "tile", title, className }: TableGlyphProps & { app: string; name?: string }) {
  return (
    <Glyph mark={appMarks[app] ?? letterMark(name ?? app)} size={size} variant={variant} tile="ai-square" title={title} className={className} />
  );
}

export function FileKindGlyph({ kind, size = 20, title, className }: { kind: string; size?: number; title?: string; className?: string }) {
  return <Glyph mark={fileKindMarks[kind] ?? fileKindMarks.text} size={size} title={title} className={className} />;
}

// The ball breathes by a CSS animation (styles.css), which stands still with reduced motion.
function BreathingBall({ size }: { size: number }) {
  const nodes = renderMark(ballMark(size), { size, idPrefix: "pglyph-ball" });
  const reduced = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
  return (
    <g
      data-breathing={reduced ? "off" : "on"}
      className="animate-breathe"
      style={{ transformBox: "fill-box", transformOrigin: "center" }}
    >
      {nodes.map(toReact)}
    </g>
  );
}

export function Logo({ size = 24, animated = false, title, className }: { size?: number; animated?: boolean; title?: string; className?: string }) {
  if (!animated) return <Glyph mark={logoMark(effectiveSize(size))} size={size} title={title} className={className} />;
  return (
    <Glyph mark={ringMark} size={size} title={title} className={className}>
      <BreathingBall size={effectiveSize(size)} />
    </Glyph>
  );
}

export function LogoWordmark({ size = 24, wordmark = true, animated = false }: { size?: number; wordmark?: boolean; animated?: boolean }) {
  if (!wordmark) return <Logo size={size} animated={animated} title="Pemrik" />;
  return (
    <span className="inline-flex items-center" style={{ gap: Math.round(size * 0.38) }}>
      <Logo size={size} animated={animated} />
      <span
        className="font-sans font-semibold"
        style={{
          fontSize: Math.round(size * 0.74 * 2) / 2,
          fontStretch: "112%",
          letterSpacing: "-0.03em",
          lineHeight: 1,
        }}
      >
        Pemrik
      </span>
    </span>
  );
}
