// Mark pictures and the textures made from them, shared by every live scene: a picture cache
// of at most 512 (emptied whole when full), one texture per mark and the halo's mask, all
// disposed once the last scene has gone.
import * as THREE from "three";
import { modelMarks } from "../../glyphs/ai";
import { letterMark } from "../../glyphs/letter";
import type { Mark } from "../../glyphs/mark";
import { renderMark, svgText } from "../../glyphs/render";
import { fallbackMark, serviceMarks } from "../../glyphs/services";

const pictures = new Map<string, HTMLImageElement>();
const textures = new Map<string, THREE.CanvasTexture>();
let scenes = 0;

function picture(key: string, mark: Mark, size: number): HTMLImageElement {
  const id = `${key}@${size}`;
  let found = pictures.get(id);
  if (!found) {
    if (pictures.size >= 512) pictures.clear();
    found = new Image();
    found.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svgText(renderMark(mark, { size, idPrefix: `intro-${key}-` }), size))}`;
    pictures.set(id, found);
  }
  return found;
}

// A 256 px square in the background colour with the mark drawn at 164 px in its middle once
// the picture has decoded; a picture that fails leaves the plain square.
function texture(key: string, mark: Mark, background: string): THREE.CanvasTexture {
  let found = textures.get(key);
  if (found) return found;
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 256;
  const context = canvas.getContext("2d");
  if (context) {
    context.fillStyle = background;
    context.fillRect(0, 0, 256, 256);
  }
  const made = new THREE.CanvasTexture(canvas);
  made.colorSpace = THREE.SRGBColorSpace;
  made.anisotropy = 8;
  const image = picture(key, mark, 164);
  image
    .decode()
    .then(() => {
      context?.drawImage(image, 46, 46, 164, 164);
      made.needsUpdate = true;
    })
    .catch(() => undefined);
  textures.set(key, made);
  found = made;
  return found;
}

export const serviceTexture = (service: string) => texture(`service-${service}`, serviceMarks[service] ?? fallbackMark, "#ffffff");
export const modelTexture = (model: string) => texture(`model-${model}`, modelMarks[model] ?? letterMark(model), "#f5f3ff");

// The halo's round mask: 128 px, white in the middle fading to black at the edge.
let mask: THREE.CanvasTexture | null = null;
export function haloMask(): THREE.CanvasTexture {
  if (mask) return mask;
  const canvas = document.createElement("canvas");
  canvas.width = canvas.height = 128;
  const context = canvas.getContext("2d");
  if (context) {
    const gradient = context.createRadialGradient(64, 64, 0, 64, 64, 64);
    gradient.addColorStop(0, "#ffffff");
    gradient.addColorStop(1, "#000000");
    context.fillStyle = gradient;
    context.fillRect(0, 0, 128, 128);
  }
  mask = new THREE.CanvasTexture(canvas);
  return mask;
}

// Each live scene holds the shared pictures; the last one to go disposes them after the
// current task, so a scene mounted straight after keeps them.
export function holdShared(): () => void {
  scenes++;
  return () => {
    scenes--;
    setTimeout(() => {
      if (scenes > 0) return;
      textures.forEach((t) => t.dispose());
      textures.clear();
      mask?.dispose();
      mask = null;
      pictures.clear();
    }, 0);
  };
}
