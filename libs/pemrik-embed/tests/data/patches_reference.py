#!/usr/bin/python3
"""The image part's input for a test picture, made with Pillow's bicubic resize and numpy.

Writes into FOLDER: picture.rgb (the picture, 8-bit RGB), expected.f32 (pixel_values
[630, 768] as little-endian floats) and size.json (the picture's and the input's sizes).
Usage: patches_reference.py FOLDER WIDTH HEIGHT
"""
import json
import math
import os
import sys

import numpy as np
from PIL import Image


def input_size(width, height):
    f = math.sqrt(161280 / max(width * height, 1))
    h = math.floor(f * height / 48) * 48
    if h == 0:
        return max(min((width // max(height, 1)) * 48, 3360), 48), 48
    w = math.floor(f * width / 48) * 48
    if w == 0:
        return 48, max(min((height // max(width, 1)) * 48, 3360), 48)
    return max(w, 48), max(h, 48)


def main():
    folder, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    # Smooth, so that the two resizes differ only a little, yet different in every channel
    # and place, so that a patch or a channel out of place shows.
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    red = x * 255 / max(width - 1, 1)
    green = y * 255 / max(height - 1, 1)
    blue = 127.5 + 120 * np.sin(x / 23.0) * np.cos(y / 31.0)
    picture = np.clip(np.round(np.stack([red, green, blue], axis=-1)), 0, 255).astype(np.uint8)
    picture.tofile(os.path.join(folder, "picture.rgb"))
    w, h = input_size(width, height)
    resized = picture if (w, h) == (width, height) else np.asarray(Image.fromarray(picture).resize((w, h), Image.BICUBIC))
    values = np.zeros((630, 768), np.float32)
    p = 0
    for r in range(h // 16):
        for c in range(w // 16):
            values[p] = resized[r * 16:(r + 1) * 16, c * 16:(c + 1) * 16, :].reshape(-1) / 255.0
            p += 1
    values.astype("<f4").tofile(os.path.join(folder, "expected.f32"))
    with open(os.path.join(folder, "size.json"), "w") as f:
        json.dump({"width": width, "height": height, "input_width": w, "input_height": h}, f)


if __name__ == "__main__":
    main()
