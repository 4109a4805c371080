#!/usr/bin/python3
"""What the face models must find in a test picture, worked out in numpy with 32-bit floats
from the stand-in detector's fixed outputs, step by step as face detection is defined.

Writes into FOLDER: picture.rgb (1280 x 960, 8-bit RGB) and expected.json (per kept face
its box, landmarks, score and aligned 112 x 112 crop).
Usage: faces_reference.py FOLDER
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "testing", "pemrik_embed_testing"))
import stand_in_models  # noqa: E402

f32 = np.float32
TEMPLATE = np.array([[-17.73156, -20.20448], [17.505638, -20.39938], [-0.00096130371, -0.16417694],
                     [-14.47686, 20.464722], [14.703735, 20.303322]], f32)
MEAN = (f32(56.02616), f32(71.90078))


def candidates(outputs, s):
    found = []
    for stride in [8, 16, 32]:
        n = 640 // stride
        o = outputs[stride]
        k = f32(stride) / s
        for a in range(n * n):
            row, column = f32(a // n), f32(a % n)
            score = np.sqrt(np.clip(o["cls"][0, a, 0], f32(0), f32(1)) * np.clip(o["obj"][0, a, 0], f32(0), f32(1)))
            if not score >= f32(0.9):
                continue
            b = o["bbox"][0, a]
            cx, cy = (column + b[0]) * k, (row + b[1]) * k
            w, h = np.exp(b[2]) * k, np.exp(b[3]) * k
            box = [cx - w / f32(2), cy - h / f32(2), w, h]
            kps = o["kps"][0, a]
            marks = [[(column + kps[2 * j]) * k, (row + kps[2 * j + 1]) * k] for j in range(5)]
            found.append({"score": score, "bbox": box, "landmarks": marks})
    found.sort(key=lambda c: -c["score"])  # stable: ties keep detection order
    return found


def iou(a, b):
    w = max(f32(0), min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0]))
    h = max(f32(0), min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1]))
    inter = w * h
    return inter / max(a[2] * a[3] + b[2] * b[3] - inter, f32(1.1920929e-7))


def crop(picture, marks):
    p = np.array(marks, f32)
    m = p.mean(axis=0, dtype=f32)
    p = p - m
    A = f32(0)
    B = f32(0)
    S = f32(0)
    for j in range(5):
        A += p[j, 0] * TEMPLATE[j, 0] + p[j, 1] * TEMPLATE[j, 1]
        B += p[j, 0] * TEMPLATE[j, 1] - p[j, 1] * TEMPLATE[j, 0]
        S += p[j, 0] * p[j, 0] + p[j, 1] * p[j, 1]
    a, b = A / S, B / S
    r = a * a + b * b
    height, width, _ = picture.shape
    v, u = np.mgrid[0:112, 0:112].astype(f32)
    dx, dy = u - MEAN[0], v - MEAN[1]
    sx = m[0] + (a * dx + b * dy) / r
    sy = m[1] + (a * dy - b * dx) / r
    x0, y0 = np.floor(sx), np.floor(sy)
    fx, fy = sx - x0, sy - y0
    total = np.zeros((112, 112, 3), f32)
    for (x, y, weight) in [(x0, y0, (1 - fx) * (1 - fy)), (x0 + 1, y0, fx * (1 - fy)),
                           (x0, y0 + 1, (1 - fx) * fy), (x0 + 1, y0 + 1, fx * fy)]:
        inside = (x >= 0) & (y >= 0) & (x < width) & (y < height)
        xs = np.where(inside, x, 0).astype(np.int64)
        ys = np.where(inside, y, 0).astype(np.int64)
        sample = picture[ys, xs].astype(f32) * inside[..., None]
        total = total + weight.astype(f32)[..., None] * sample
    out = np.clip(np.floor(total + f32(0.5)), 0, 255).astype(np.uint8)
    return out


def main():
    folder = sys.argv[1]
    y, x = np.mgrid[0:960, 0:1280]
    picture = np.stack([(x * 7 + y) % 256, (y * 5) % 256, ((x // 16) * 37 + (y // 16) * 11) % 256], axis=-1).astype(np.uint8)
    picture.tofile(os.path.join(folder, "picture.rgb"))
    s = f32(640) / f32(1280)
    kept = []
    for candidate in candidates(stand_in_models.detector_outputs(), s):
        if any(iou(face["bbox"], candidate["bbox"]) > f32(0.3) for face in kept):
            continue
        candidate["crop"] = crop(picture, candidate["landmarks"]).reshape(-1).tolist()
        kept.append(candidate)
    faces = [{"score": float(f["score"]), "bbox": [float(v) for v in f["bbox"]],
              "landmarks": [float(v) for pair in f["landmarks"] for v in pair], "crop": f["crop"]} for f in kept]
    with open(os.path.join(folder, "expected.json"), "w") as f:
        json.dump({"faces": faces}, f)


if __name__ == "__main__":
    main()
