// The intro's 3D stage: the logo's three rings of rounded cubes and its ball, turning and
// spreading with the step. It draws only while something moves, reports ready after its first
// frame, and survives two lost drawing contexts a minute.
import { Canvas, useFrame, useThree } from "@react-three/fiber";
import { useEffect, useMemo, useRef, useState } from "react";
import * as THREE from "three";
import { RoundedBoxGeometry } from "three/addons/geometries/RoundedBoxGeometry.js";
import type { StageProps } from "../IntroHost";
import { introSteps } from "../steps";
import { afterLoss, recoverAfterMillis } from "./contextLosses";
import { DoubleSpring, fitsAt, frameDistance, Spring, startClock, tick, timeStep, wantsFrame, type Clock, type Sphere } from "./motion";

const cubesPerRing = 36;
const ringRadius = 1;
const fov = 30;
const ringColours = ["#2563eb", "#7c3aed", "#0ea5e9"];

const spacingOf = (id: string) => (id === "control" ? 1 : id === "start" ? 0.62 : 0.78);
// Rings turned by three quarters in the first step unwind a quarter per step.
const twistOf = (step: number) => Math.min(step, 3);

function ringSpheres(spacing: number): Sphere[] {
  const out: Sphere[] = [];
  for (const y of [spacing, 0, -spacing])
    for (const [x, z] of [
      [1.0917, 0],
      [-1.0917, 0],
      [0, 1.0917],
      [0, -1.0917],
    ])
      out.push({ centre: [x, y, z], radius: 0.1117 });
  out.push({ centre: [0, 2 * spacing, 0], radius: 0.45 });
  return out;
}

function Logo({ step, reducedMotion, onFirstFrame }: { step: number; reducedMotion: boolean; onFirstFrame: () => void }) {
  const { invalidate, camera, size } = useThree();
  const rings = useRef<(THREE.InstancedMesh | null)[]>([]);
  const ball = useRef<THREE.Mesh>(null);
  const clock = useRef<Clock>(startClock(step));
  const last = useRef<number | null>(null);
  const resizedAt = useRef(0);
  const elapsed = useRef(0);
  const reported = useRef(false);
  const spacing = useRef(new Spring(spacingOf(introSteps[step].id), 0.42));
  const twists = useRef([0, 1, 2].map(() => new DoubleSpring(0, 0.45)));
  const geometry = useMemo(() => new RoundedBoxGeometry(0.2, 0.2, 0.2, 2, 0.05), []);
  const materials = useMemo(() => ringColours.map((c) => new THREE.MeshStandardMaterial({ color: c, roughness: 0.35 })), []);
  const matrix = useMemo(() => new THREE.Object3D(), []);

  useEffect(() => () => {
    geometry.dispose();
    materials.forEach((m) => m.dispose());
  }, [geometry, materials]);
  useEffect(() => {
    resizedAt.current = elapsed.current;
    invalidate();
  }, [size.width, size.height, invalidate]);
  useEffect(() => invalidate(), [step, reducedMotion, invalidate]);

  useFrame((state) => {
    const now = state.clock.getElapsedTime();
    const dt = last.current === null ? 0 : timeStep(now - last.current);
    last.current = now;
    elapsed.current += dt;
    const c = (clock.current = tick(clock.current, step, dt, reducedMotion));
    const id = introSteps[c.step].id;
    const jump = c.snap || reducedMotion;
    if (!c.hold) {
      if (jump) spacing.current.snap(spacingOf(id));
      else spacing.current.step(spacingOf(id), dt);
      twists.current.forEach((t, i) => {
        const target = (i % 2 === 0 ? 1 : -1) * (twistOf(c.step) - 3) * (Math.PI / 2);
        if (jump) t.snap(target);
        else t.step(target, dt);
      });
    }
    const s = spacing.current.value;
    [s, 0, -s].forEach((y, r) => {
      const mesh = rings.current[r];
      if (!mesh) return;
      for (let i = 0; i < cubesPerRing; i++) {
        const a = (i / cubesPerRing) * Math.PI * 2 + twists.current[r].value;
        matrix.position.set(Math.cos(a) * ringRadius, y, Math.sin(a) * ringRadius);
        matrix.rotation.set(0, -a, 0);
        matrix.updateMatrix();
        mesh.setMatrixAt(i, matrix.matrix);
      }
      mesh.instanceMatrix.needsUpdate = true;
    });
    ball.current?.position.set(0, 2 * s, 0);
    state.gl.domElement.style.opacity = String(c.opacity);

    const pose = { target: [0, 0.3, 0] as [number, number, number], azimuth: 0.5, elevation: 0.32, fov: (fov * Math.PI) / 180 };
    const canvas = { width: size.width, height: size.height, narrow: size.width < 520 };
    const { distance } = frameDistance((d) => fitsAt(pose, d, canvas, ringSpheres(s), []));
    const ce = Math.cos(pose.elevation);
    camera.position.set(distance * ce * Math.sin(pose.azimuth), 0.3 + distance * Math.sin(pose.elevation), distance * ce * Math.cos(pose.azimuth));
    camera.lookAt(0, 0.3, 0);

    if (!reported.current) {
      reported.current = true;
      setTimeout(onFirstFrame, 0);
    }
    if (wantsFrame(c, reducedMotion, elapsed.current - resizedAt.current)) invalidate();
  });

  return (
    <>
      <ambientLight intensity={0.7} />
      <directionalLight position={[3, 5, 4]} intensity={1.6} />
      {materials.map((material, r) => (
        <instancedMesh
          key={r}
          ref={(mesh) => {
            rings.current[r] = mesh;
          }}
          args={[geometry, material, cubesPerRing]}
        />
      ))}
      <mesh ref={ball}>
        <sphereGeometry args={[0.45, 48, 32]} />
        <meshStandardMaterial color="#2563eb" roughness={0.3} />
      </mesh>
    </>
  );
}

export function Stage({ step, reducedMotion, onReadyChange }: StageProps) {
  const [mount, setMount] = useState(0);
  const [off, setOff] = useState(false);
  const [ready, setReady] = useState(false);
  const losses = useRef<number[]>([]);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);

  const lost = (event: Event) => {
    event.preventDefault();
    setReady(false);
    onReadyChange(false);
    const next = afterLoss(losses.current, Date.now());
    losses.current = next.losses;
    setMount(-1);
    if (next.recover) timer.current = setTimeout(() => setMount((n) => Math.abs(n) + 1), recoverAfterMillis);
    else setOff(true);
  };

  if (off || mount < 0) return null;
  return (
    <div className="size-full transition-opacity duration-500" style={{ opacity: ready ? 1 : 0 }} data-testid="intro-stage">
      <Canvas
        key={mount}
        frameloop="demand"
        dpr={[1, 2]}
        gl={{ alpha: true, antialias: true }}
        camera={{ fov, near: 0.1, far: 400, position: [0, 0, 10] }}
        onCreated={({ gl }) => gl.domElement.addEventListener("webglcontextlost", lost, { once: true })}
      >
        <Logo
          step={step}
          reducedMotion={reducedMotion}
          onFirstFrame={() => {
            setReady(true);
            onReadyChange(true);
          }}
        />
      </Canvas>
    </div>
  );
}
