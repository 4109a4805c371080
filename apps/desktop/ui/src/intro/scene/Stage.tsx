// The intro's 3D stage: the logo built of three rings of rounded cubes and a ball, the service
// tiles filed into it, the model tokens' wheel, and in the last step the model flattening into
// the flat logo. It draws only while something moves, reports ready after its first frame,
// and survives two lost drawing contexts a minute.
import { ContactShadows, Environment, Lightformer } from "@react-three/drei";
import { Canvas, useFrame, useThree } from "@react-three/fiber";
import { useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import * as THREE from "three";
import { RoundedBoxGeometry } from "three/addons/geometries/RoundedBoxGeometry.js";
import { Line2 } from "three/addons/lines/Line2.js";
import { LineGeometry } from "three/addons/lines/LineGeometry.js";
import { LineMaterial } from "three/addons/lines/LineMaterial.js";
import { ballCells3d, ballPalette, topFace, view as logoView } from "../../glyphs/ball";
import { Logo } from "../../glyphs/Glyph";
import { ballSequences } from "../../glyphs/sequence";
import type { StageProps } from "../IntroHost";
import { introSteps } from "../steps";
import { cellAlpha, cellPatch, fillStarts, stickerFill, topTurn } from "./ballStickers";
import { afterLoss, recoverAfterMillis } from "./contextLosses";
import { chipScale, halfHeights, nearestBottom, viewOf } from "./framing";
import { labelWanted, namedModel, shownValue, unmeasured } from "./labels";
import { labelKeys, Labels, type LabelElements, type LabelKey } from "./Labels";
import { answerFrom, linkBow, linkCount, linkLook, linkPoints, linkShare, linkWanted, moved, ringEdge } from "./links";
import {
  ambient as ambientOf,
  clamp01,
  damp,
  DoubleSpring,
  easeInOut,
  riseFall,
  smoothstep,
  Spring,
  startClock,
  startLook,
  tick,
  timeStep,
  wantsFrame,
  type Clock,
  type Vec3,
} from "./motion";
import { haloMask, holdShared, modelTexture, serviceTexture } from "./pictures";
import { cubeBody, geometry as sizes, logoGrey, outlineTurn, palette, radians, ringColour, ringGreys, ringTwist, stepPlans } from "./plan";
import { answerPoint, arrivedShare, cards, driftBehind, heldTargets, services, tileBob, tileDelay, tilePlace, tileTargets, tileTilt } from "./tiles";
import { controlPlace, docked, models, presenceTime, tokenPresent, turnTarget, wheelPlace, wheelSize } from "./tokens";

const { cubes } = sizes;
const white = new THREE.Color(palette.white);
const black = new THREE.Color(0, 0, 0);
const bodyColour = new THREE.Color(cubeBody);
const greyColours = ringGreys.map((grey) => new THREE.Color(grey));
const greyOfLogo = new THREE.Color(logoGrey);

// A rounded square lying in the x-y plane, extruded along z, with its caps' texture
// coordinates spanning the square.
function roundedSquare(across: number, corner: number, depth: number, bevel: number): THREE.ExtrudeGeometry {
  const h = across / 2 - bevel;
  const r = Math.min(corner, h);
  const shape = new THREE.Shape();
  shape.moveTo(-h + r, -h);
  shape.lineTo(h - r, -h);
  shape.quadraticCurveTo(h, -h, h, -h + r);
  shape.lineTo(h, h - r);
  shape.quadraticCurveTo(h, h, h - r, h);
  shape.lineTo(-h + r, h);
  shape.quadraticCurveTo(-h, h, -h, h - r);
  shape.lineTo(-h, -h + r);
  shape.quadraticCurveTo(-h, -h, -h + r, -h);
  const made = new THREE.ExtrudeGeometry(shape, { depth, bevelEnabled: bevel > 0, bevelThickness: bevel, bevelSize: bevel, bevelSegments: 2, curveSegments: 6 });
  made.translate(0, 0, -depth / 2);
  const position = made.getAttribute("position");
  const uv = made.getAttribute("uv");
  for (let i = 0; i < uv.count; i++) uv.setXY(i, position.getX(i) / across + 0.5, position.getY(i) / across + 0.5);
  return made;
}

// The ball's sticker cells in two patches, the top face's cells apart so that face can turn:
// unit-sphere positions (normals alike) scaled just off the ball, and a colour with the fill as
// alpha per vertex.
interface StickerPatch {
  geometry: THREE.BufferGeometry;
  cells: { start: number; colour: THREE.Color; hidden: boolean; first: number; count: number }[];
}

function stickerPatches(): StickerPatch[] {
  const all = ballCells3d();
  const starts = fillStarts(all);
  return [false, true].map((top) => {
    const positions: number[] = [];
    const indices: number[] = [];
    const cells: StickerPatch["cells"] = [];
    all.forEach((cell, i) => {
      if ((cell.face === topFace) !== top || cell.outline.length < 3) return;
      const patch = cellPatch(cell);
      const first = positions.length / 3;
      positions.push(...patch.positions);
      indices.push(...patch.indices.map((v) => v + first));
      cells.push({ start: starts[i], colour: new THREE.Color(ballPalette[cell.colour]), hidden: cell.hidden, first, count: patch.positions.length / 3 });
    });
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute("position", new THREE.Float32BufferAttribute(positions.map((v) => v * 1.003 * sizes.ballRadius), 3));
    geometry.setAttribute("normal", new THREE.Float32BufferAttribute(positions, 3));
    geometry.setAttribute("color", new THREE.Float32BufferAttribute(new Float32Array((positions.length / 3) * 4), 4));
    geometry.setIndex(indices);
    return { geometry, cells };
  });
}

// The ball's stickers glow in their vertex colours and drop what is clear or past the ball's
// visible cap, as the flat logo's rim does.
function ballStickerMaterial(glow: { value: number }): THREE.MeshStandardMaterial {
  const material = new THREE.MeshStandardMaterial({ roughness: 0.45, transparent: true, vertexColors: true, polygonOffset: true, polygonOffsetFactor: -1, polygonOffsetUnits: -4 });
  material.onBeforeCompile = (shader) => {
    shader.uniforms.stickerGlow = glow;
    shader.fragmentShader = `uniform float stickerGlow;\n${shader.fragmentShader}`
      .replace("#include <normal_fragment_begin>", "#include <normal_fragment_begin>\n\tif (diffuseColor.a < 0.004 || dot(normalize(vNormal), normalize(vViewPosition)) < 0.3940) discard;")
      .replace("#include <emissivemap_fragment>", "#include <emissivemap_fragment>\n\ttotalEmissiveRadiance += vColor.rgb * stickerGlow;");
  };
  return material;
}

// A ring's stickers glow in their own (instance) colours as the model flattens.
function ringStickerMaterial(glow: { value: number }): THREE.MeshPhysicalMaterial {
  const material = new THREE.MeshPhysicalMaterial({ color: palette.white, roughness: 0.38, clearcoat: 0.8, clearcoatRoughness: 0.2 });
  material.onBeforeCompile = (shader) => {
    shader.uniforms.stickerGlow = glow;
    shader.fragmentShader = `uniform float stickerGlow;\n${shader.fragmentShader}`.replace(
      "#include <emissivemap_fragment>",
      "#include <emissivemap_fragment>\n\ttotalEmissiveRadiance += vColor.rgb * stickerGlow;",
    );
  };
  return material;
}

// The ball's turn that shows it to a camera as the flat logo shows it: the logo's yaw about the
// vertical, then its elevation about the screen's horizontal.
const logoTurn = new THREE.Quaternion()
  .setFromAxisAngle(new THREE.Vector3(1, 0, 0), radians(logoView.elevation))
  .multiply(new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(0, 1, 0), radians(logoView.yaw)));

// One frame's shared values, written by the driver and read by every part after it.
interface Frame {
  clock: Clock;
  id: string;
  since: number;
  dt: number;
  elapsed: number;
  narrow: boolean;
  flatten: number;
  ambient: number;
}

interface SceneProps {
  step: number;
  reducedMotion: boolean;
  onFirstFrame: () => void;
  logoLabel: React.RefObject<HTMLDivElement | null>;
  labels: React.RefObject<LabelElements>;
}

function Scene({ step, reducedMotion, onFirstFrame, logoLabel, labels }: SceneProps) {
  const { invalidate, size, scene } = useThree();

  // Geometries and materials of this scene; pictures are shared by every live scene.
  const made = useMemo(() => {
    const cube = new RoundedBoxGeometry(sizes.cube.width, sizes.cube.height, sizes.cube.depth, sizes.cube.segments, sizes.cube.radius);
    const sticker = roundedSquare(sizes.sticker.size, sizes.sticker.corner, sizes.sticker.thickness, sizes.sticker.bevel);
    const disc = new THREE.CylinderGeometry(sizes.disc.radius, sizes.disc.radius, sizes.disc.thickness, 96);
    const tile = roundedSquare(sizes.tile.size, (sizes.tile.size * 11) / 48, sizes.tile.thickness, sizes.tile.bevel);
    const token = new THREE.CylinderGeometry(sizes.token.size / 2, sizes.token.size / 2, sizes.token.thickness, 48).rotateX(Math.PI / 2);
    const outline = new THREE.TorusGeometry(1, sizes.tube, 8, 80, Math.PI).rotateX(Math.PI / 2);
    const bodies = ringGreys.map(() => new THREE.MeshPhysicalMaterial({ color: cubeBody, roughness: 0.5, clearcoat: 0.35, clearcoatRoughness: 0.35 }));
    const stickerGlows = ringGreys.map(() => ({ value: 0 }));
    const stickers = stickerGlows.map((glow) => ringStickerMaterial(glow));
    const discs = new THREE.MeshPhysicalMaterial({ color: palette.white, roughness: 0.35, clearcoat: 1, clearcoatRoughness: 0.1 });
    const outlines = ringGreys.map((grey) => new THREE.MeshBasicMaterial({ color: grey, transparent: true, opacity: 0, depthTest: false, depthWrite: false }));
    const ball = new THREE.MeshStandardMaterial({ color: palette.ghostCore, roughness: 0.5 });
    const sides = new THREE.MeshPhysicalMaterial({ color: palette.white, emissive: palette.white, emissiveIntensity: 0.45, roughness: 0.35, clearcoat: 0.6 });
    const tileFaces = services.map((s) => {
      const map = serviceTexture(s.key);
      return new THREE.MeshPhysicalMaterial({ map, emissiveMap: map, emissive: palette.white, emissiveIntensity: 0.45, roughness: 0.2, clearcoat: 0.6 });
    });
    const tokenRim = new THREE.MeshStandardMaterial({ color: palette.aiShade, emissive: palette.aiShade, emissiveIntensity: 0.4, roughness: 0.55 });
    const tokenFaces = models.map((m) => new THREE.MeshStandardMaterial({ map: modelTexture(m.key), roughness: 0.55 }));
    const outer = new THREE.MeshBasicMaterial({ color: logoGrey, side: THREE.DoubleSide, transparent: true });
    const cap = new THREE.SphereGeometry(sizes.tube, 16, 12);
    const caps = ringGreys.map((grey) => new THREE.MeshBasicMaterial({ color: grey, transparent: true, opacity: 0, depthTest: false, depthWrite: false }));
    const ballGlow = { value: 0.3 };
    const ballStickers = ballStickerMaterial(ballGlow);
    const patches = stickerPatches();
    const halo = new THREE.PlaneGeometry(1.25, 1.25);
    const haloLook = new THREE.MeshBasicMaterial({ color: palette.data, alphaMap: haloMask(), transparent: true, opacity: 0, depthWrite: false });
    const lineLook = new LineMaterial({ color: palette.ai, linewidth: 1.5 });
    const lines = Array.from({ length: linkCount }, () => {
      const line = new Line2(new LineGeometry(), lineLook);
      line.layers.set(1);
      line.visible = false;
      return line;
    });
    const dot = new THREE.SphereGeometry(0.03, 16, 12);
    const dotLook = new THREE.MeshBasicMaterial({ color: palette.ai });
    return {
      cube, sticker, disc, tile, token, outline, bodies, stickers, stickerGlows, discs, outlines, ball, sides, tileFaces, tokenRim, tokenFaces, outer,
      cap, caps, ballGlow, ballStickers, patches, halo, haloLook, lineLook, lines, dot, dotLook,
    };
  }, []);
  useEffect(() => holdShared(), []);
  useEffect(
    () => () => {
      // Geometries and materials go; the shared pictures and the halo's mask stay with pictures.ts.
      const things: unknown[] = [...Object.values(made).flat(), ...made.patches.map((p) => p.geometry), ...made.lines.map((l) => l.geometry)];
      things.forEach((thing) => {
        if (thing instanceof THREE.BufferGeometry || thing instanceof THREE.Material) thing.dispose();
      });
    },
    [made],
  );

  const sequences = useMemo(() => ballSequences().map((seq) => seq.map((c) => new THREE.Color(ballPalette[c]))), []);
  const ringGroups = useRef<(THREE.Group | null)[]>([]);
  const cubeMeshes = useRef<(THREE.InstancedMesh | null)[]>([]);
  const stickerMeshes = useRef<(THREE.InstancedMesh | null)[]>([]);
  const discMeshes = useRef<(THREE.Mesh | null)[]>([]);
  const outlineMeshes = useRef<(THREE.Mesh | null)[]>([]);
  const ball = useRef<THREE.Group>(null);
  const topStickers = useRef<THREE.Mesh>(null);
  const halo = useRef<THREE.Mesh>(null);
  const linkDots = useRef<(THREE.Mesh | null)[]>([]);
  const tiles = useRef<(THREE.Mesh | null)[]>([]);
  const tokens = useRef<(THREE.Mesh | null)[]>([]);
  const outerRing = useRef<THREE.Group>(null);
  const shadow = useRef<THREE.Group>(null);

  // Everything that moves, kept across frames.
  const live = useRef({
    frame: { clock: startClock(step), id: introSteps[step].id, since: 0, dt: 0, elapsed: 0, narrow: false, flatten: 0, ambient: 0 } as Frame,
    last: null as number | null,
    resizedAt: 0,
    mountedAt: 0,
    mountedOnIntro: introSteps[step].id === "intro" && !reducedMotion,
    viewKey: "",
    heights: [] as number[],
    camera: { target: [0, 1, 2].map(() => new DoubleSpring(0, 0.28)), azimuth: new DoubleSpring(0, 0.28), elevation: new DoubleSpring(0, 0.28), fov: new DoubleSpring(27, 0.28), half: new DoubleSpring(1, 0.28) },
    spacing: new Spring(stepPlans[introSteps[step].id].spacing, 0.42),
    twists: [0, 1, 2].map(() => new DoubleSpring(0, 0.45)),
    paint: [0, 1, 2].map(() => ({ sweep: new Spring(0, 0.4), colour: new THREE.Color(palette.white), painted: false })),
    gather: 0,
    pulse: 0,
    arrived: 0,
    outer: 0,
    outerDrawn: -1,
    tiles: services.map(() => ({ filed: new Spring(0, 0.28), out: new Spring(0, 0.28), delay: 0, prev: introSteps[step].id })),
    changedFor: 0,
    turn: new Spring(0, 0.2),
    presence: models.map(() => new Spring(0, 0.3)),
    atControl: new Spring(0, 0.42),
    reported: false,
    chips: {} as Record<string, { width: number; height: number }>,
    chipsKey: "",
    shown: {} as Record<string, number>,
    tagShown: 0,
    named: 0,
    colours: new Float32Array(3 * cubes * 3).fill(-1),
    stickerRadius: sizes.sticker.radius,
    ballLook: { fill: -1, flatten: -1 },
    links: Array.from({ length: linkCount }, () => ({ share: 0, ends: [] as number[] })),
  });

  useEffect(() => {
    live.current.resizedAt = live.current.frame.elapsed;
    invalidate();
  }, [size.width, size.height, invalidate]);
  useEffect(() => invalidate(), [step, reducedMotion, invalidate]);
  // One frame after mounting, every shader is compiled in the background, so that the first
  // step change doesn't stall; a failure only means they compile when first drawn.
  const { gl, camera: initialCamera } = useThree();
  useEffect(() => {
    const frame = requestAnimationFrame(() => {
      if (gl.getContext().isContextLost()) return;
      try {
        gl.compileAsync(scene, initialCamera).catch(() => undefined);
      } catch {
        // compiled when first drawn instead
      }
    });
    return () => cancelAnimationFrame(frame);
  }, [gl, scene, initialCamera]);

  const matrix = useMemo(() => new THREE.Object3D(), []);
  const colour = useMemo(() => new THREE.Color(), []);
  const tilt = useMemo(() => new THREE.Euler(), []);
  const tiltQuat = useMemo(() => new THREE.Quaternion(), []);

  useFrame((state) => {
    const L = live.current;
    const f = L.frame;
    const reduced = reducedMotion;
    const now = state.clock.getElapsedTime();
    const dt = L.last === null ? 0 : timeStep(now - L.last);
    L.last = now;
    f.dt = dt;
    f.elapsed += dt;

    // The driver: step changes, dips, the last step's flattening, idle motion.
    const before = f.clock.step;
    f.clock = tick(f.clock, step, dt, reduced);
    const c = f.clock;
    if (c.step !== before) {
      const from = introSteps[before].id;
      const to = introSteps[c.step].id;
      L.tiles.forEach((t, i) => {
        t.delay = tileDelay(services[i], from, to, f.narrow, reduced);
        t.prev = from;
      });
      L.changedFor = 0;
    } else L.changedFor += dt;
    f.id = introSteps[c.step].id;
    f.since = c.since;
    const id = f.id;
    const plan = stepPlans[id];
    const snap = c.snap;
    const hold = c.hold;
    const view = viewOf(size.width, size.height);
    const narrowChanged = view.narrow !== f.narrow;
    f.narrow = view.narrow;
    const look = startLook(id, c.since, reduced);
    if (!hold) f.flatten = snap || reduced ? look.flatten : riseFall(f.flatten, look.flatten, 14, dt);
    f.ambient = ambientOf(c.since, reduced);
    const canvasOpacity = c.opacity * (hold ? 1 : look.canvas);
    state.gl.domElement.style.opacity = String(canvasOpacity);
    scene.environmentIntensity = 1 - f.flatten;
    scene.environmentRotation.set(0, 0.35 * Math.sin((2 * Math.PI * f.elapsed) / 18) * f.ambient, 0);

    // The camera rig: each step's framing, followed by springs.
    const key = `${view.width}x${view.height}:${view.narrow}:${view.compact}:${chipScale(view.height).toFixed(2)}`;
    const reframed = key !== L.viewKey;
    const chipsKey = Object.entries(L.chips)
      .map(([k, v]) => `${k}:${Math.round(v.width / 4)}x${Math.round(v.height / 4)}`)
      .join(",");
    if (reframed || chipsKey !== L.chipsKey) {
      L.viewKey = key;
      L.chipsKey = chipsKey;
      L.heights = halfHeights(view, L.chips);
    }
    const cam = L.camera;
    const half = L.heights[c.step];
    const frozen = hold || (introSteps[c.prev].id === "start" && c.since < 0.3 && !snap);
    if (snap) {
      plan.target.forEach((v, i) => cam.target[i].snap(v));
      cam.azimuth.snap(radians(plan.azimuth));
      cam.elevation.snap(radians(plan.elevation));
      cam.fov.snap(plan.fov);
      cam.half.snap(half);
    } else if (!frozen) {
      plan.target.forEach((v, i) => cam.target[i].step(v, dt));
      cam.azimuth.step(radians(plan.azimuth), dt);
      cam.elevation.step(radians(plan.elevation), dt);
      cam.fov.step(plan.fov, dt);
      const waits = id === "connect" && introSteps[c.prev].id === "intro" && c.since < 0.7;
      if (reframed) cam.half.snap(half);
      else if (!waits) cam.half.step(half, dt);
    }
    const camera = state.camera as THREE.PerspectiveCamera;
    const fov = cam.fov.value;
    const distance = cam.half.value / Math.tan(radians(fov) / 2);
    const az = cam.azimuth.value;
    const el = cam.elevation.value;
    const target = new THREE.Vector3(cam.target[0].value, cam.target[1].value, cam.target[2].value);
    camera.position.set(target.x + distance * Math.cos(el) * Math.sin(az), target.y + distance * Math.sin(el), target.z + distance * Math.cos(el) * Math.cos(az));
    camera.lookAt(target);
    camera.fov = fov;
    camera.near = Math.max(0.1, distance / 10);
    camera.far = 3 * distance + 10;
    camera.layers.enable(1);
    camera.updateProjectionMatrix();
    camera.updateMatrixWorld();
    if (scene.fog instanceof THREE.Fog) {
      scene.fog.near = distance + 1.1;
      scene.fog.far = distance + 3.6;
    }

    // The logo model: spacing, twist, colours, gathering and flattening.
    const spacingWaits = (id === "start" && c.since < 0.1) || (id === "connect" && introSteps[c.prev].id === "intro" && c.since < 0.3);
    if (snap || reduced) L.spacing.snap(plan.spacing);
    else if (!hold && !spacingWaits) L.spacing.step(plan.spacing, dt);
    const s = L.spacing.value;
    const gatherTarget = id === "start" ? (reduced ? 1 : clamp01((c.since - 0.1) / 0.75)) : 0;
    if (!hold) L.gather = snap || reduced ? gatherTarget : riseFall(L.gather, gatherTarget, 10, dt);
    const g = L.gather;
    const drains = [smoothstep(0.3, 0.8, g), smoothstep(0.15, 0.65, g), smoothstep(0, 0.5, g)];
    const grow = smoothstep(0, 0.55, g);
    const fade = smoothstep(0, 0.45, g);
    const flatten = f.flatten;
    const solid = flatten < 0.999;
    [s, 0, -s].forEach((y, r) => {
      const group = ringGroups.current[r];
      if (!group) return;
      const twist = L.twists[r];
      const wanted = ringTwist(r, plan.twist);
      if (snap || (reduced && !hold)) twist.snap(wanted);
      else if (!hold) twist.step(wanted, dt);
      group.position.y = y;
      group.rotation.y = twist.value;

      const paint = L.paint[r];
      const asked = ringColour(id, r, c.since);
      if (asked) {
        if (!paint.painted || snap || reduced) paint.colour.set(asked);
        else paint.colour.lerp(colour.set(asked), 1 - Math.exp(-6 * dt));
        paint.painted = true;
      } else paint.painted = false;
      if (snap || (reduced && !hold)) paint.sweep.snap(paint.painted ? 1 : 0);
      else if (!hold) paint.sweep.step(paint.painted ? 1 : 0, dt);
      const stickers = stickerMeshes.current[r];
      if (stickers) {
        let changed = false;
        for (let n = 0; n < cubes; n++) {
          colour.copy(sequences[r][n]).lerp(paint.colour, smoothstep(n / 72, n / 72 + 0.5, paint.sweep.value));
          colour.lerp(bodyColour, drains[r]);
          colour.lerp(greyColours[r], flatten);
          const at = (r * cubes + n) * 3;
          if (Math.abs(L.colours[at] - colour.r) + Math.abs(L.colours[at + 1] - colour.g) + Math.abs(L.colours[at + 2] - colour.b) > 0.0001) {
            L.colours[at] = colour.r;
            L.colours[at + 1] = colour.g;
            L.colours[at + 2] = colour.b;
            stickers.setColorAt(n, colour);
            changed = true;
          }
        }
        if (changed && stickers.instanceColor) stickers.instanceColor.needsUpdate = true;
        stickers.visible = solid;
      }
      // Flattening: bodies and stickers lose colour, clearcoat and environment light, and glow
      // instead, the bodies in their ring grey and the stickers in their own colours.
      const body = made.bodies[r];
      body.color.set(cubeBody).lerp(black, flatten);
      body.emissive.set(ringGreys[r]).multiplyScalar(flatten);
      body.clearcoat = Math.max(0.001, 0.35 * (1 - flatten));
      body.envMapIntensity = 1 - flatten;
      const stickerLook = made.stickers[r];
      stickerLook.color.set(palette.white).lerp(black, flatten);
      stickerLook.clearcoat = Math.max(0.001, 0.8 * (1 - flatten));
      stickerLook.envMapIntensity = 1 - flatten;
      made.stickerGlows[r].value = flatten;
      const cubesMesh = cubeMeshes.current[r];
      if (cubesMesh) cubesMesh.visible = solid;
      const outline = outlineMeshes.current[r];
      if (outline) {
        made.outlines[r].opacity = smoothstep(0.5, 1, flatten);
        outline.visible = flatten > 0.5;
        outline.rotation.y = outlineTurn(az, twist.value);
        const capOpacity = smoothstep(0.75, 1, flatten);
        made.caps[r].opacity = capOpacity;
        outline.children.forEach((cap) => (cap.visible = flatten > 0.75));
      }
    });
    made.discs.color.set(palette.white).lerp(new THREE.Color(palette.page), flatten);
    made.discs.emissive.set(palette.page).multiplyScalar(flatten);
    // A clear coat would dim the glow at grazing angles: flat discs have none.
    made.discs.clearcoat = Math.max(0.001, 1 - flatten);
    // The stickers draw in towards the cubes as the model flattens.
    const stickerRadius = sizes.sticker.radius * (1 - (1 - 0.9363) * flatten);
    if (Math.abs(stickerRadius - L.stickerRadius) > 0.00001) {
      L.stickerRadius = stickerRadius;
      stickerMeshes.current.forEach((m) => m && placeAround(m, stickerRadius, matrix));
    }

    // The service tiles.
    const tileState = services.map((service, i) => {
      const t = L.tiles[i];
      const waiting = !reduced && !snap && L.changedFor < t.delay;
      const wanted = tileTargets(service, waiting ? t.prev : id, f.narrow);
      const held = heldTargets(wanted, { filed: t.filed.value, out: t.out.value });
      if (snap || (narrowChanged && service.optional) || reduced) {
        t.filed.snap(held.filed);
        t.out.snap(held.out);
      } else if (!hold) {
        t.filed.step(held.filed, dt);
        t.out.step(held.out, dt);
      }
      const filed = clamp01(t.filed.value);
      const out = clamp01(t.out.value);
      const place = tilePlace(service, filed, out, s, f.narrow, id);
      const mesh = tiles.current[i];
      if (mesh) {
        const drift = L.mountedOnIntro ? driftBehind(i, f.elapsed - L.mountedAt) : 0;
        mesh.position.set(place.position[0], place.position[1] + tileBob(i, f.elapsed, f.ambient, filed), place.position[2] - drift);
        mesh.quaternion.copy(camera.quaternion);
        const [tx, ty, tz] = tileTilt(i);
        tilt.set(tx * place.facing, ty * place.facing, tz * place.facing);
        mesh.quaternion.multiply(tiltQuat.setFromEuler(tilt));
        mesh.scale.setScalar(Math.max(place.size, 0.0001) / sizes.tile.size);
        mesh.visible = place.size >= 0.004;
      }
      return { shown: !(service.optional && f.narrow), filed };
    });
    const arrived = arrivedShare(tileState);
    if (arrived > L.arrived && !snap && !reduced) L.pulse = 1;
    L.arrived = arrived;
    L.pulse = damp(L.pulse, 0, 7, dt);

    // The ball: it grows towards where the flat logo draws its ball (11/12 above the outer ring's
    // centre along the screen's vertical), never sinking below the top disc until flattened, and
    // turns so that the camera sees it as the flat logo does.
    const ballGroup = ball.current;
    if (ballGroup) {
      const scale = (sizes.coreShare + (1 - sizes.coreShare) * grow) * (1 + 0.06 * L.pulse * (1 - grow));
      ballGroup.scale.setScalar(scale);
      const up = new THREE.Vector3(0, 1, 0).applyQuaternion(camera.quaternion);
      const flatBall = new THREE.Vector3(0, sizes.ringY, 0).addScaledVector(up, 11 / 12);
      const rest = new THREE.Vector3(0, 2 * s, 0);
      ballGroup.position.copy(rest).lerp(flatBall, grow);
      if (flatten < 1) ballGroup.position.y = Math.max(ballGroup.position.y, s + sizes.disc.offset + 0.1);
      ballGroup.quaternion.copy(camera.quaternion).multiply(logoTurn);
      made.ball.color.set(palette.ghostCore).lerp(new THREE.Color(palette.data), arrived).lerp(new THREE.Color(logoGrey), fade).lerp(black, flatten);
      made.ball.emissive.set(palette.data).multiplyScalar(0.85 * arrived * (1 - fade) * (1 - flatten)).add(new THREE.Color(logoGrey).multiplyScalar(flatten));

      // Its sticker cells fill in from the upper left as the model gathers; the top face turns
      // into place, standing a little proud while it turns.
      const fill = stickerFill(g);
      const look = L.ballLook;
      const changed = (a: number, b: number) => Math.abs(a - b) > 0.0001 || ((a === 0 || a === 1) && a !== b);
      if (changed(fill, look.fill) || changed(flatten, look.flatten)) {
        look.fill = fill;
        look.flatten = flatten;
        for (const patch of made.patches) {
          const colours = patch.geometry.getAttribute("color") as THREE.BufferAttribute;
          for (const cell of patch.cells) {
            colour.copy(cell.colour);
            if (cell.hidden) colour.lerp(greyOfLogo, flatten);
            const alpha = cellAlpha(cell.start, fill);
            for (let v = cell.first; v < cell.first + cell.count; v++) colours.setXYZW(v, colour.r, colour.g, colour.b, alpha);
          }
          colours.needsUpdate = true;
        }
      }
      made.ballGlow.value = 0.3 + 0.7 * flatten;
      const top = topStickers.current;
      if (top) {
        const turn = topTurn(g);
        top.rotation.y = turn;
        top.scale.setScalar(turn > 0.0001 ? 1.005 : 1);
      }

      // The halo round the filled ball, facing the camera.
      const haloMesh = halo.current;
      if (haloMesh) {
        haloMesh.position.copy(ballGroup.position);
        haloMesh.quaternion.copy(camera.quaternion);
        made.haloLook.opacity = 0.22 * smoothstep(0.75, 1, arrived) * (1 - fade);
        haloMesh.visible = made.haloLook.opacity > 0.001;
      }
    }

    // The outer ring of the last step, drawn round from the top down both sides.
    const outerTarget = id === "start" ? (reduced ? 1 : easeInOut(smoothstep(1.05, 1.95, c.since))) : 0;
    if (!hold) L.outer = snap || reduced ? outerTarget : riseFall(L.outer, outerTarget, 12, dt);
    const ringGroup = outerRing.current;
    if (ringGroup) {
      ringGroup.visible = L.outer > 0.001;
      ringGroup.position.set(0, sizes.ringY, 0);
      ringGroup.quaternion.copy(camera.quaternion);
      const drawn = L.outer > 0.995 ? 96 : Math.round(96 * L.outer);
      if (drawn !== L.outerDrawn) {
        L.outerDrawn = drawn;
        ringGroup.children.forEach((half, side) => {
          const mesh = half as THREE.Mesh;
          mesh.geometry.dispose();
          const r = sizes.outerRingRadius;
          const w = sizes.outerRingStroke / 2;
          mesh.geometry = new THREE.RingGeometry(r - w, r + w, Math.max(1, drawn), 1, Math.PI / 2, (Math.PI * drawn) / 96);
          mesh.scale.x = side === 0 ? 1 : -1;
        });
      }
    }

    // The shadow under the lowest ring fades as the model flattens.
    const shadowGroup = shadow.current;
    if (shadowGroup) {
      shadowGroup.position.y = -s - 0.1;
      shadowGroup.traverse((o) => {
        const m = (o as THREE.Mesh).material as THREE.MeshBasicMaterial | undefined;
        if (m && "opacity" in m && o !== shadowGroup) m.opacity = 0.3 * (1 - flatten);
      });
    }

    // The model tokens' wheel.
    const turnAim = turnTarget(id, c.since, reduced);
    if (snap || reduced) L.turn.snap(turnAim);
    else if (!hold) L.turn.step(turnAim, dt);
    if (snap) L.atControl.snap(id === "control" ? 1 : 0);
    else if (!hold) L.atControl.step(id === "control" ? 1 : 0, dt);
    models.forEach((_, i) => {
      const p = L.presence[i];
      p.time = presenceTime(id);
      const aim = tokenPresent(i, id, c.since, reduced);
      if (snap || reduced) p.snap(aim);
      else if (!hold) p.step(aim, dt);
      const presence = clamp01(p.value);
      const h = i - L.turn.value;
      const wheel = wheelPlace(h, presence);
      let place = wheel;
      let size = presence * wheelSize(h);
      if (i === 0) {
        const m = clamp01(L.atControl.value);
        place = [wheel[0] + (controlPlace[0] - wheel[0]) * m, wheel[1] + (controlPlace[1] - wheel[1]) * m, wheel[2] + (controlPlace[2] - wheel[2]) * m];
        size = presence * (wheelSize(h) + (1 - wheelSize(h)) * m);
      }
      const mesh = tokens.current[i];
      if (mesh) {
        mesh.position.set(...place);
        mesh.quaternion.copy(camera.quaternion);
        mesh.scale.setScalar(Math.max(size, 0.0001));
        mesh.visible = size >= 0.004;
      }
    });

    // The links from a model to its sources: to the cards in `any-ai`, to the top two rings in
    // `control`, each a curve drawn out from its start with a dot at its end.
    made.lines.forEach((line, i) => {
      const link = L.links[i];
      const wanted = linkWanted(i, id, c.since, reduced);
      if (snap) link.share = wanted ? 1 : 0;
      else if (!hold) link.share = linkShare(link.share, wanted, dt, reduced);
      const shown = linkLook(link.share);
      line.visible = shown.segments > 0;
      const dotMesh = linkDots.current[i];
      if (dotMesh) dotMesh.visible = shown.dot > 0;
      if (!line.visible) return;
      let from: Vec3;
      let to: Vec3;
      if (i < 3) {
        const tile = tiles.current[services.findIndex((sv) => sv.card === i)];
        from = answerFrom;
        to = tile && tile.visible ? [tile.position.x, tile.position.y - (tile.scale.y * sizes.tile.size) / 2, tile.position.z] : [cards[i].at[0], cards[i].at[1] - sizes.tile.size / 2, cards[i].at[2]];
      } else {
        const token = tokens.current[0];
        const at = token ? token.position : new THREE.Vector3(...controlPlace);
        const half = token ? (token.scale.x * sizes.token.size) / 2 : sizes.token.size / 2;
        from = [at.x - half - 0.03, at.y, at.z];
        to = ringEdge(i === 3 ? s : 0);
      }
      const ends = [...from, ...to];
      if (link.ends.length === 0 || moved(ends, link.ends)) {
        link.ends = ends;
        (line.geometry as LineGeometry).setPositions(linkPoints(from, to, linkBow(i)).flat());
        dotMesh?.position.set(to[0], to[1], to[2]);
      }
      (line.geometry as LineGeometry).instanceCount = shown.segments;
      dotMesh?.scale.setScalar(Math.max(shown.dot, 0.0001));
    });

    // The page labels: measured, shown by their gates, placed by transform.
    const scale = chipScale(view.height);
    const pixels = (p: readonly number[]) => {
      const v = new THREE.Vector3(p[0], p[1], p[2]).project(camera);
      return { x: ((v.x + 1) / 2) * size.width, y: ((1 - v.y) / 2) * size.height };
    };
    const gateFrame = { step: id, since: c.since, hold, reduced, narrow: view.narrow, compact: view.compact, arrived };
    const measured = (k: LabelKey) => L.chips[k] ?? unmeasured[k.replace(/-\d$/, "").replace("answered-pill", "pill")];
    for (const k of labelKeys) {
      const el = labels.current.chips[k];
      if (!el) continue;
      const width = el.offsetWidth;
      const height = el.offsetHeight;
      const had = L.chips[k];
      if (width > 0 && (!had || Math.abs(had.width - width) > 1 || Math.abs(had.height - height) > 1)) L.chips[k] = { width, height };
    }
    const answerAt = pixels(answerPoint);
    const answerSize = measured("answer");
    const az2 = cam.azimuth.value;
    const place = (k: LabelKey): { x: number; y: number } | null => {
      const m = measured(k);
      const w = m.width * scale;
      const h = m.height * scale;
      if (k === "answer") return { x: answerAt.x - w / 2, y: answerAt.y - 14 - h };
      if (k === "question") return { x: answerAt.x - w / 2, y: view.compact ? answerAt.y - 12 - h : answerAt.y - 14 - answerSize.height * scale - 14 - h };
      if (k === "answered-pill") return { x: answerAt.x - w / 2, y: answerAt.y - 12 - h };
      if (k.startsWith("date-")) {
        const i = Number(k.slice(5));
        const tileIndex = services.findIndex((sv) => sv.card === i);
        const tile = tiles.current[tileIndex];
        const at = tile ? [tile.position.x, tile.position.y - tile.scale.y * (sizes.tile.size / 2), tile.position.z] : cards[i].at;
        const p = pixels(at);
        return { x: p.x - w / 2, y: p.y + 6 };
      }
      if (k === "accounts") {
        const p = pixels([0, -s - 0.0917, 1.0917]);
        return { x: p.x - w / 2, y: p.y + 14 };
      }
      if (k.startsWith("vault-")) {
        const i = Number(k.slice(6));
        const y = [s, 0, -s][i];
        const p = pixels([-Math.cos(az2) * 1.0917, y, Math.sin(az2) * 1.0917]);
        return { x: p.x - 10 - w, y: p.y - h / 2 };
      }
      if (k === "hidden") {
        const p = pixels(nearestBottom(az2, s));
        return { x: p.x - w / 2, y: p.y + 10 };
      }
      return null;
    };
    for (const k of labelKeys) {
      const el = labels.current.chips[k];
      if (!el) continue;
      const wanted = labelWanted(k, gateFrame);
      const value = snap ? (wanted ? 1 : 0) : shownValue(L.shown[k] ?? 0, wanted, dt, reduced);
      L.shown[k] = value;
      const opacity = value * canvasOpacity;
      el.style.opacity = String(opacity);
      el.style.visibility = opacity < 0.01 ? "hidden" : "visible";
      const at = opacity < 0.01 ? null : place(k);
      if (at) el.style.transform = `translate(${Math.round(at.x)}px, ${Math.round(at.y + 4 * (1 - value))}px) scale(${scale})`;
    }
    const tagWanted = labelWanted("answered", gateFrame);
    L.tagShown = snap ? (tagWanted ? 1 : 0) : shownValue(L.tagShown, tagWanted, dt, reduced);
    if (labels.current.tag) labels.current.tag.style.opacity = String(L.tagShown);
    const named = namedModel(L.named, docked(L.turn.value), id, c.since, Math.max(L.tagShown, L.shown["answered-pill"] ?? 0));
    if (named.model !== L.named) {
      L.named = named.model;
      const { card, pill } = labels.current.modelNames;
      if (card) card.textContent = models[named.model].name;
      if (pill) pill.textContent = models[named.model].name;
    }
    for (const name of [labels.current.modelNames.card, labels.current.modelNames.pill]) if (name) name.style.opacity = named.turning ? "0.35" : "1";

    // The flat logo label over the outer ring's projected centre.
    const label = logoLabel.current;
    if (label) {
      const centre = new THREE.Vector3(0, sizes.ringY, 0).project(camera);
      const x = ((centre.x + 1) / 2) * size.width;
      const y = ((1 - centre.y) / 2) * size.height;
      const depth = camera.position.distanceTo(new THREE.Vector3(0, sizes.ringY, 0));
      const focal = size.height / 2 / Math.tan(radians(fov) / 2);
      const across = ((2 * sizes.outerRingRadius * focal) / depth) * (48 / 42);
      const logo = hold ? 0 : look.logo;
      label.style.opacity = String(logo * (reduced ? 1 : c.opacity));
      label.style.transform = `translate(${Math.round(x - 128)}px, ${Math.round(y - 128)}px) scale(${across / 256})`;
    }

    if (!L.reported && !state.gl.getContext().isContextLost()) {
      L.reported = true;
      setTimeout(onFirstFrame, 0);
    }
    if (wantsFrame(c, reduced, f.elapsed - L.resizedAt)) invalidate();
  });

  return (
    <>
      <fog attach="fog" args={[palette.page, 10, 14]} />
      <Environment resolution={256} frames={1}>
        <color attach="background" args={["#8e95a1"]} />
        <Lightformer intensity={3} position={[0, 7, 2]} scale={[10, 6, 1]} color="white" target={[0, 0, 0]} />
        <Lightformer intensity={1.6} position={[0, 2.6, -8]} scale={[16, 5, 1]} color="white" target={[0, 0, 0]} />
        <Lightformer intensity={2.2} position={[0, 2, 8]} scale={[7, 2.5, 1]} color="white" target={[0, 0, 0]} />
        <Lightformer intensity={2.2} position={[-6, 1.5, -2]} scale={[0.5, 6, 1]} color="white" target={[0, 0, 0]} />
        <Lightformer intensity={2.2} position={[6, 1.5, -2]} scale={[0.5, 6, 1]} color="white" target={[0, 0, 0]} />
        <Lightformer intensity={1} position={[0, -6, 3]} scale={[12, 4, 1]} color={palette.ink} target={[0, 0, 0]} />
      </Environment>
      {[0, 1, 2].map((r) => (
        <group key={r} ref={(g) => void (ringGroups.current[r] = g)}>
          <mesh ref={(m) => void (outlineMeshes.current[r] = m)} geometry={made.outline} material={made.outlines[r]} renderOrder={-1} visible={false}>
            {[1, -1].map((end) => (
              <mesh key={end} geometry={made.cap} material={made.caps[r]} position={[end, 0, 0]} renderOrder={20} layers={1} visible={false} />
            ))}
          </mesh>
          <instancedMesh
            ref={(mesh) => {
              cubeMeshes.current[r] = mesh;
              if (mesh) placeAround(mesh, 1, matrix);
            }}
            args={[made.cube, made.bodies[r], cubes]}
          />
          <instancedMesh
            ref={(mesh) => {
              stickerMeshes.current[r] = mesh;
              if (mesh) {
                placeAround(mesh, sizes.sticker.radius, matrix);
                if (!mesh.instanceColor) for (let n = 0; n < cubes; n++) mesh.setColorAt(n, white);
              }
            }}
            args={[made.sticker, made.stickers[r], cubes]}
          />
          {[1, -1].map((side) => (
            <mesh key={side} ref={(m) => void (discMeshes.current[r * 2 + (side > 0 ? 0 : 1)] = m)} geometry={made.disc} material={made.discs} position={[0, side * sizes.disc.offset, 0]} />
          ))}
        </group>
      ))}
      <group ref={ball}>
        <mesh material={made.ball}>
          <sphereGeometry args={[sizes.ballRadius, 64, 48]} />
        </mesh>
        <mesh geometry={made.patches[0].geometry} material={made.ballStickers} />
        <mesh ref={topStickers} geometry={made.patches[1].geometry} material={made.ballStickers} />
      </group>
      <mesh ref={halo} geometry={made.halo} material={made.haloLook} layers={1} visible={false} />
      {made.lines.map((line, i) => (
        <primitive key={i} object={line} />
      ))}
      {made.lines.map((_, i) => (
        <mesh key={i} ref={(m) => void (linkDots.current[i] = m)} geometry={made.dot} material={made.dotLook} layers={1} visible={false} />
      ))}
      {services.map((service, i) => (
        <mesh key={service.key} ref={(m) => void (tiles.current[i] = m)} geometry={made.tile} material={[made.tileFaces[i], made.sides]} layers={1} />
      ))}
      {models.map((model, i) => (
        <mesh key={model.key} ref={(m) => void (tokens.current[i] = m)} geometry={made.token} material={[made.tokenRim, made.tokenFaces[i], made.tokenFaces[i]]} layers={1} />
      ))}
      <group ref={outerRing} layers={1} visible={false} renderOrder={10}>
        {[0, 1].map((side) => (
          <mesh key={side} material={made.outer} layers={1} renderOrder={10}>
            <ringGeometry args={[1.7, 1.8, 1]} />
          </mesh>
        ))}
      </group>
      <ContactShadows ref={shadow} scale={4.5} resolution={512} far={1} blur={2.4} color={palette.ink} opacity={0.3} />
    </>
  );
}

// Places a ring's 36 instances on a circle, each turned to face outwards.
function placeAround(mesh: THREE.InstancedMesh, radius: number, matrix: THREE.Object3D) {
  for (let i = 0; i < cubes; i++) {
    const a = (i / cubes) * Math.PI * 2;
    matrix.position.set(Math.sin(a) * radius, 0, Math.cos(a) * radius);
    matrix.rotation.set(0, a, 0);
    matrix.updateMatrix();
    mesh.setMatrixAt(i, matrix.matrix);
  }
  mesh.instanceMatrix.needsUpdate = true;
}

export function Stage({ step, reducedMotion, onReadyChange }: StageProps) {
  // Each canvas has a key of its own: a lost one is removed at once and a fresh one (with a
  // fresh context) takes its place later, so no renderer is ever made on a lost canvas.
  const [canvasKey, setCanvasKey] = useState(0);
  const [lostNow, setLostNow] = useState(false);
  const [off, setOff] = useState(false);
  const [ready, setReady] = useState(false);
  const losses = useRef<number[]>([]);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const logoLabel = useRef<HTMLDivElement>(null);
  const labels = useRef<LabelElements>({ chips: {}, tag: null, modelNames: { card: null, pill: null } });
  const gone = useRef(false);
  // The canvas whose losses count: a canvas being taken down loses its context on purpose.
  const watched = useRef<HTMLCanvasElement | null>(null);
  const readyChange = useRef(onReadyChange);
  readyChange.current = onReadyChange;
  useEffect(
    () => () => {
      watched.current = null;
      if (timer.current) clearTimeout(timer.current);
    },
    [],
  );

  const lost = (event: Event) => {
    event.preventDefault();
    if (event.target !== watched.current) return;
    watched.current = null;
    gone.current = true;
    const next = afterLoss(losses.current, Date.now());
    losses.current = next.losses;
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    // The canvas goes in the same commit as the state change, before anything can draw on it.
    flushSync(() => {
      setReady(false);
      if (next.recover) setLostNow(true);
      else setOff(true);
    });
    readyChange.current(false);
    if (!next.recover) return;
    timer.current = setTimeout(() => {
      timer.current = null;
      gone.current = false;
      setCanvasKey((k) => k + 1);
      setLostNow(false);
    }, recoverAfterMillis);
  };

  if (off) return null;
  return (
    <div className="relative size-full transition-opacity duration-500" style={{ opacity: ready ? 1 : 0 }} data-testid="intro-stage">
      <div className="size-full">
        {lostNow ? null : (
          <Canvas
            key={canvasKey}
            frameloop="demand"
            dpr={[1, 2]}
            flat
            gl={(defaults) => {
              // Losses are watched from the moment the context exists, before the first frame.
              const canvas = defaults.canvas as HTMLCanvasElement;
              watched.current = canvas;
              canvas.addEventListener("webglcontextlost", lost);
              return new THREE.WebGLRenderer({ ...defaults, alpha: true, antialias: true, powerPreference: "default" });
            }}
            camera={{ fov: 27, near: 0.1, far: 100, position: [0, 3, 12] }}
            style={{ pointerEvents: "none" }}
          >
            <Scene
              step={step}
              reducedMotion={reducedMotion}
              logoLabel={logoLabel}
              labels={labels}
              onFirstFrame={() => {
                if (gone.current) return;
                setReady(true);
                readyChange.current(true);
              }}
            />
          </Canvas>
        )}
      </div>
      <Labels elements={labels} />
      <div className="pointer-events-none absolute inset-0 overflow-hidden select-none">
        <div ref={logoLabel} className="absolute top-0 left-0 size-[256px] origin-center" style={{ opacity: 0 }}>
          <Logo size={256} />
        </div>
      </div>
    </div>
  );
}
