#!/usr/bin/python3
"""Renders the Mountain theme's background photos: a mountain range over a lake, by day
(light) and by night (dark), each at 3840 x 2560 (for dense displays) and 1920 x 1280.

The landscape is procedural and fixed by its seeds, so every build renders the same pictures.
Needs Debian's python3-numpy and avifenc (libavif-bin).

    scripts/mountain-photos.py frontend/themes/MountainTheme

writes mountain-{light,dark}@{1x,2x}.avif into the folder given. Each picture is drawn at the
large size and averaged down for the small one. The pictures are kept in the repository
(together about a quarter of a megabyte), so that building the page needs neither numpy nor
the two minutes this takes; run it again after changing the scene.
"""

import os
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy as np

WIDTH, HEIGHT = 3840, 2560
LAKE_LINE = 0.815  # where the water begins, as a fraction of the height


# ---- noise ---------------------------------------------------------------------------------


def smooth(t):
    return t * t * (3.0 - 2.0 * t)


def value_noise_1d(x, rng, cells):
    """Smooth value noise in [0, 1] at positions x (in cells), periodic over `cells`."""
    grid = rng.random(cells + 1, dtype=np.float32)
    grid[-1] = grid[0]
    i = np.floor(x).astype(np.int64)
    f = smooth((x - i).astype(np.float32))
    i %= cells
    return grid[i] * (1 - f) + grid[i + 1] * f


def value_noise_2d(xs, ys, rng, cells_x, cells_y):
    """Smooth value noise in [0, 1] on the grid xs (columns) by ys (rows), in cells."""
    grid = rng.random((cells_y + 2, cells_x + 2), dtype=np.float32)
    ix = np.floor(xs).astype(np.int64)
    iy = np.floor(ys).astype(np.int64)
    fx = smooth((xs - ix).astype(np.float32))[None, :]
    fy = smooth((ys - iy).astype(np.float32))[:, None]
    ix = np.clip(ix, 0, cells_x)
    iy = np.clip(iy, 0, cells_y)
    top = grid[iy[:, None], ix[None, :]] * (1 - fx) + grid[iy[:, None], ix[None, :] + 1] * fx
    bottom = grid[iy[:, None] + 1, ix[None, :]] * (1 - fx) + grid[iy[:, None] + 1, ix[None, :] + 1] * fx
    return top * (1 - fy) + bottom * fy


def fbm_1d(u, seed, base_cells, octaves, ridged=False, gain=0.5):
    rng = np.random.default_rng(seed)
    total = np.zeros_like(u, dtype=np.float32)
    amp, norm = 1.0, 0.0
    for o in range(octaves):
        cells = base_cells * 2**o
        n = value_noise_1d(u * cells, rng, cells)
        if ridged:
            n = 1.0 - np.abs(2.0 * n - 1.0)
            n = n * n
        total += amp * n
        norm += amp
        amp *= gain
    return total / norm


def fbm_2d(width, height, seed, cells_x, cells_y, octaves, rows=None, gain=0.5):
    """fBm over the picture (or over the row range `rows`), in [0, 1]."""
    rng = np.random.default_rng(seed)
    r0, r1 = rows if rows else (0, height)
    total = np.zeros((r1 - r0, width), dtype=np.float32)
    amp, norm = 1.0, 0.0
    for o in range(octaves):
        cx, cy = cells_x * 2**o, cells_y * 2**o
        xs = np.arange(width, dtype=np.float32) * (cx / width)
        ys = np.arange(r0, r1, dtype=np.float32) * (cy / height)
        total += amp * value_noise_2d(xs, ys, rng, cx, cy)
        norm += amp
        amp *= gain
    return total / norm


def blur_1d(values, sigma):
    """Gaussian blur of a row of values, sigma in samples (edges held)."""
    if sigma < 0.5:
        return values
    radius = int(3 * sigma)
    k = np.exp(-0.5 * (np.arange(-radius, radius + 1) / sigma) ** 2)
    k /= k.sum()
    padded = np.pad(values, radius, mode="edge")
    return np.convolve(padded, k, mode="valid").astype(np.float32)


def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3 - 2 * t)


def rgb(*c):
    return np.array(c, dtype=np.float32) / 255.0


def mix(a, b, t):
    return a + (b - a) * t


# ---- scene ---------------------------------------------------------------------------------


def palette(night):
    if night:
        return {
            "sky_top": rgb(4, 8, 22),
            "sky_mid": rgb(14, 26, 52),
            "sky_horizon": rgb(40, 58, 92),
            "glow": rgb(150, 170, 210),
            "glow_at": (0.76, 0.2),
            "haze": rgb(34, 48, 78),
            "rock": [rgb(52, 66, 96), rgb(36, 48, 74), rgb(24, 33, 54), rgb(14, 20, 34)],
            "lit": rgb(120, 140, 185),
            "snow": rgb(190, 206, 235),
            "snow_shade": rgb(70, 88, 128),
            "trees": rgb(6, 11, 16),
            "water": rgb(8, 14, 28),
            "cloud": rgb(60, 72, 100),
        }
    return {
        "sky_top": rgb(46, 98, 168),
        "sky_mid": rgb(104, 154, 208),
        "sky_horizon": rgb(196, 212, 222),
        "glow": rgb(255, 236, 200),
        "glow_at": (0.74, 0.26),
        "haze": rgb(168, 190, 210),
        "rock": [rgb(120, 142, 170), rgb(86, 104, 128), rgb(60, 72, 82), rgb(44, 52, 54)],
        "lit": rgb(214, 200, 178),
        "snow": rgb(250, 250, 252),
        "snow_shade": rgb(150, 172, 204),
        "trees": rgb(18, 34, 28),
        "water": rgb(28, 58, 84),
        "cloud": rgb(250, 250, 252),
    }


# far to near: baseline (fraction of height), height of the peaks, ridge detail, haze, snow
RANGES = [
    dict(base=0.60, amp=0.34, cells=3, octaves=6, haze=0.45, snowline=0.42, seed=11),
    dict(base=0.66, amp=0.26, cells=4, octaves=6, haze=0.28, snowline=0.49, seed=23),
    dict(base=0.73, amp=0.17, cells=6, octaves=6, haze=0.12, snowline=0.58, seed=37),
    dict(base=0.80, amp=0.09, cells=9, octaves=6, haze=0.04, snowline=0.0, seed=41),
]


def sky(pal, night, w, h, rows):
    v = (np.arange(rows, dtype=np.float32) / h)[:, None, None]
    top = mix(pal["sky_top"], pal["sky_mid"], smoothstep(0.0, 0.35, v))
    img = mix(top, pal["sky_horizon"], smoothstep(0.3, 0.78, v))
    img = np.broadcast_to(img, (rows, w, 3)).copy()
    gx, gy = pal["glow_at"]
    u = (np.arange(w, dtype=np.float32) / w)[None, :]
    d = np.sqrt(((u - gx) * 1.5) ** 2 + (v[:, :, 0] - gy) ** 2)
    glow = np.exp(-((d / (0.16 if night else 0.3)) ** 2)) * (0.55 if night else 0.6)
    img = mix(img, pal["glow"], glow[:, :, None])

    clouds = fbm_2d(w, h, 101 if night else 202, 5, 14, 6, rows=(0, rows))
    amount = smoothstep(0.56, 0.8, clouds) * smoothstep(0.72, 0.2, v[:, :, 0])
    img = mix(img, pal["cloud"], (amount * (0.35 if night else 0.75))[:, :, None])

    if night:
        rng = np.random.default_rng(7)
        count = 2600
        sx = rng.integers(0, w, count)
        sy = (rng.random(count) ** 1.6 * rows * 0.9).astype(np.int64)
        bright = rng.random(count) ** 3 * 0.9 + 0.1
        fade = 1 - smoothstep(0.2, 0.65, sy / h) * 0.9
        for dx, dy, weight in [(0, 0, 1.0), (1, 0, 0.45), (0, 1, 0.45), (-1, 0, 0.3), (0, -1, 0.3)]:
            yy = np.clip(sy + dy, 0, rows - 1)
            xx = np.clip(sx + dx, 0, w - 1)
            big = weight if (dx, dy) == (0, 0) else weight * (bright > 0.6)
            img[yy, xx] = np.maximum(img[yy, xx], (bright * fade * big)[:, None] * rgb(235, 240, 255))
        # the moon: a bright disc with a faint face
        mx, my, mr = gx * w, gy * h, 0.022 * w
        yy, xx = np.mgrid[0:rows, 0:w]
        dist = np.sqrt((xx - mx) ** 2 + (yy - my) ** 2)
        disc = np.clip(mr - dist + 1.0, 0.0, 1.0)
        face = 0.9 + 0.1 * fbm_2d(w, h, 303, 60, 40, 3, rows=(0, rows))
        img = mix(img, rgb(236, 238, 228) * face[:, :, None], disc[:, :, None])
    return img


def mountain_ranges(img, pal, night, w, h):
    u = np.arange(w, dtype=np.float32) / w
    light_from_right = 1.0
    for k, r in enumerate(RANGES):
        # Crests from ridged noise softened by smooth noise, under an envelope that makes
        # some stretches of the range higher than others.
        crest = fbm_1d(u, r["seed"], r["cells"], r["octaves"], ridged=True, gain=0.45)
        body = fbm_1d(u, r["seed"] + 3, r["cells"], 4)
        envelope = 0.45 + 0.55 * fbm_1d(u, r["seed"] + 5, 2, 2)
        ridge_shape = (0.65 * crest + 0.35 * body) * envelope
        ridge_shape = (ridge_shape - ridge_shape.min()) / (ridge_shape.max() - ridge_shape.min())
        ridge = (r["base"] - r["amp"] * ridge_shape) * h  # in rows; smaller is higher
        if k == len(RANGES) - 1:
            ridge -= trees(u, w, h)
        top = max(int(ridge.min()) - 2, 0)
        rows = slice(top, h)
        y = np.arange(top, h, dtype=np.float32)[:, None]
        depth = y - ridge[None, :]  # rows below the ridge
        alpha = np.clip(depth + 0.5, 0.0, 1.0)[:, :, None]

        # Faces: the slope of the ridge, smoothed more the further down, lit where the
        # mountain falls away towards the light.
        sigmas = np.array([1, 3, 8, 20, 50, 120, 300], dtype=np.float32) * (w / 3840)
        bands = [np.gradient(blur_1d(ridge, s)) for s in sigmas]
        band_depth = sigmas * 1.5
        band_depth[0] = 0
        dn = np.clip(depth, 0, band_depth[-1])
        slope = np.zeros_like(depth)
        for i in range(len(bands) - 1):
            t = np.clip((dn - band_depth[i]) / (band_depth[i + 1] - band_depth[i]), 0, 1)
            inside = (dn >= band_depth[i]) & (dn <= band_depth[i + 1])
            slope = np.where(inside, bands[i][None, :] * (1 - t) + bands[i + 1][None, :] * t, slope)
        detail = fbm_2d(w, h, r["seed"] + 1000, 36 + 18 * k, 30 + 14 * k, 6, rows=(top, h))
        crag = np.gradient(detail, axis=1) * w / 60.0 + np.gradient(detail, axis=0) * h / 120.0
        facing = np.tanh(light_from_right * (slope * 2.0 + crag * 0.25))
        lit = smoothstep(-0.35, 0.9, facing)[:, :, None]

        rock = pal["rock"][k]
        shade = rock * (0.62 + 0.25 * detail[:, :, None])
        colour = mix(shade * 0.85, pal["lit"] * (0.6 + 0.3 * detail[:, :, None]), lit * 0.7)

        if r["snowline"] > 0:
            snowline = r["snowline"] * h + (fbm_1d(u, r["seed"] + 7, 12, 4) - 0.5)[None, :] * 0.08 * h
            snow_noise = fbm_2d(w, h, r["seed"] + 2000, 70, 30, 5, rows=(top, h))
            height_factor = smoothstep(snowline + 0.02 * h, snowline - 0.06 * h, y)
            cover = smoothstep(0.35, 0.6, snow_noise * 0.75 + height_factor * 0.55 + lit[:, :, 0] * 0.12)
            cover *= height_factor
            snow = mix(pal["snow_shade"], pal["snow"], lit)
            colour = mix(colour, snow, cover[:, :, None])

        if k == len(RANGES) - 1:
            forest = fbm_2d(w, h, 77, 160, 60, 3, rows=(top, h))
            colour = pal["trees"] * (0.8 + 0.5 * forest[:, :, None]) + colour * 0.06

        # Distance haze over the whole range, and mist gathering in its valleys.
        mist = smoothstep(0.02 * h, 0.2 * h, depth) * (0.45 if k < 3 else 0.2)
        fog = np.clip(r["haze"] + mist * (1 - r["haze"]), 0, 1)[:, :, None]
        colour = mix(colour, pal["haze"], fog * (0.85 if night else 0.9))
        img[rows] = mix(img[rows], colour, alpha)
    return img


def trees(u, w, h):
    """A tree line along the nearest hills: conifer tips, in rows."""
    rng = np.random.default_rng(5)
    x = u * w
    spikes = np.zeros(w, dtype=np.float32)
    count = 900
    for xt, ht, wt in zip(rng.random(count) * w, rng.random(count), rng.random(count)):
        height = (0.008 + 0.02 * ht**1.5) * h
        half = (0.3 + 0.2 * wt) * height * 0.45
        lo, hi = int(max(xt - half, 0)), int(min(xt + half + 1, w))
        if lo >= hi:
            continue
        tip = height * (1 - np.abs(x[lo:hi] - xt) / half)
        spikes[lo:hi] = np.maximum(spikes[lo:hi], tip)
    return spikes


def lake(img, pal, night, w, h):
    line = int(LAKE_LINE * h)
    rows = h - line
    y = np.arange(rows, dtype=np.float32)
    # Ripples: each row of water mirrors a slightly shifted, slightly stretched row above.
    ripple_rng = np.random.default_rng(9)
    phase = ripple_rng.random(rows) * 2 * np.pi
    src_y = line - 1 - (y * 1.04).astype(np.int64)
    src_y = np.clip(src_y, 0, line - 1)
    shift = (np.sin(y * 0.9 + phase) * (1 + y / rows * 10)).astype(np.int64)
    cols = np.arange(w)
    water = np.empty((rows, w, 3), dtype=np.float32)
    for i in range(rows):
        water[i] = img[src_y[i], np.clip(cols + shift[i], 0, w - 1)]
    wave = fbm_2d(w, h, 55, 6, 120, 4, rows=(line, h))
    depth = smoothstep(0, rows, y)[:, None, None]
    darken = (0.55 if night else 0.7) - 0.25 * depth
    water = mix(pal["water"], water, darken * (0.85 + 0.3 * wave[:, :, None]))
    # The light's path on the water: broken glints below the moon or sun.
    gx = pal["glow_at"][0] * w
    x = np.arange(w, dtype=np.float32)[None, :]
    spread = (0.012 + 0.05 * (y / rows))[:, None] * w
    path = np.exp(-(((x - gx) / spread) ** 2)) * smoothstep(0.55, 0.75, wave)
    water = mix(water, pal["glow"], (path * (0.5 if night else 0.35))[:, :, None])
    # A dark shore line where water meets land.
    shore = np.exp(-((y / (0.004 * h)) ** 2))[:, None, None] * 0.6
    water = mix(water, pal["trees"] * 0.7, shore)
    img[line:] = water
    return img


def render(night):
    pal = palette(night)
    w, h = WIDTH, HEIGHT
    img = sky(pal, night, w, h, h)
    img = mountain_ranges(img, pal, night, w, h)
    img = lake(img, pal, night, w, h)
    # Vignette, as a lens gives it.
    u = np.linspace(-1, 1, w, dtype=np.float32)[None, :]
    v = np.linspace(-1, 1, h, dtype=np.float32)[:, None]
    vignette = 1 - 0.22 * smoothstep(0.5, 1.6, np.sqrt(u * u + v * v))
    img *= vignette[:, :, None]
    return np.clip(img, 0.0, 1.0)


# ---- output --------------------------------------------------------------------------------


def write_png16(path, img):
    """A 16-bit RGB PNG, so that the encoder sees the gradients without banding."""
    h, w, _ = img.shape
    data = (img * 65535.0 + 0.5).astype(">u2")
    raw = np.zeros((h, 1 + w * 6), dtype=np.uint8)
    raw[:, 1:] = data.reshape(h, w * 3).view(np.uint8)
    comp = zlib.compress(raw.tobytes(), 1)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 16, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", comp))
        f.write(chunk(b"IEND", b""))


def halve(img):
    h, w, _ = img.shape
    return img.reshape(h // 2, 2, w // 2, 2, 3).mean(axis=(1, 3))


def encode(png, avif):
    subprocess.run(
        ["avifenc", "--jobs", "all", "--speed", "6", "--depth", "10", "--yuv", "420",
         "--min", "18", "--max", "30", "--ignore-icc", png, avif],
        check=True,
        stdout=subprocess.DEVNULL,
    )


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: mountain-photos.py OUTPUT_DIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for mode, night in (("light", False), ("dark", True)):
            big = render(night)
            for scale, img in (("2x", big), ("1x", halve(big))):
                png = os.path.join(tmp, f"{mode}@{scale}.png")
                write_png16(png, img)
                target = os.path.join(out, f"mountain-{mode}@{scale}.avif")
                encode(png, target + ".part")
                os.replace(target + ".part", target)


if __name__ == "__main__":
    main()
