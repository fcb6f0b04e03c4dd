#!/usr/bin/python3
"""The numpy side of regression_matrix_bench and regression_table_bench.

Run both benchmarks with REGRESSION_BENCH_DUMP=<folder>, then
  /usr/bin/python3 bench/regression_numpy.py <folder>
It times numpy on the benchmark's block (all 43 metrics of 10 x 10 cells of 20 m), checks the
engine's matrix against it, recomputes the training table's rows from the tile's points,
solves the enter model by least squares on the engine's own split, and checks that one seed
gave one split.
"""
import struct
import sys
import time

import numpy as np

LEVELS = np.array([1, 5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90, 95, 99], dtype=float)
CELL, CELLS, MIN_X, MIN_Y = 20.0, 10, 500000.0, 5000000.0
RADIUS = 11.28


def set_metrics(z, intensity, ret, angle):
    """The 43 metrics of one set of points."""
    out = list(np.percentile(z, LEVELS))
    lo, span = z.min(), z.max() - z.min()
    if span > 0:
        s = np.minimum(9, np.floor(10 * (z - lo) / span)).astype(int)
    else:
        s = np.zeros(len(z), dtype=int)
    out += list(np.bincount(s, minlength=10) / len(z))
    out += list(np.percentile(intensity, LEVELS))
    n = len(z)
    first = ret == 1
    f, fa, b = first.sum(), (first & (z > 2.0)).sum(), (z < 2.0).sum()
    gap = np.float32(b / n)
    cover = lai = 0.0
    if f >= 1 and fa >= 1:
        cover = np.float32(fa / f)
        angles = np.float32(np.sum(np.abs(angle[first]) * 3.14159 / 180))
        if cover >= 0.001 and gap != 0:
            lai = np.float32(-np.cos(angles / n) * np.log(gap) / 0.5)
    return out + [lai, gap, cover]


def block_matrix(p):
    col = np.trunc((p[:, 0] - MIN_X) / CELL).astype(int)
    row = CELLS - 1 - np.trunc((p[:, 1] - MIN_Y) / CELL).astype(int)
    cell = row * CELLS + col
    order = np.argsort(cell, kind="stable")
    bounds = np.searchsorted(cell[order], np.arange(CELLS * CELLS + 1))
    rows = []
    for k in range(CELLS * CELLS):
        q = p[order[bounds[k]:bounds[k + 1]]]
        rows.append(set_metrics(q[:, 2], q[:, 3], q[:, 4], q[:, 5]))
    return np.array(rows)


def check_block(folder):
    p = np.fromfile(f"{folder}/block_points.bin").reshape(-1, 6)
    engine = np.fromfile(f"{folder}/block_matrix.bin").reshape(CELLS * CELLS, 43)
    times = []
    for _ in range(3):
        t = time.perf_counter()
        mine = block_matrix(p)
        times.append(time.perf_counter() - t)
    worst = np.max(np.abs(mine - engine) / (1 + np.abs(mine)))
    print(f"block: numpy {min(times) * 1000:.0f}-{max(times) * 1000:.0f} ms for {len(p)} points, "
          f"largest relative difference {worst:.2e}")
    return worst < 1e-5


def read_las(path):
    with open(path, "rb") as f:
        head = f.read(227)
    offset, = struct.unpack_from("<I", head, 96)
    fmt, length, count = struct.unpack_from("<BHI", head, 104)
    scale = struct.unpack_from("<3d", head, 131)
    origin = struct.unpack_from("<3d", head, 155)
    rec = np.dtype([("x", "<i4"), ("y", "<i4"), ("z", "<i4"), ("i", "<u2"), ("flags", "u1"),
                    ("cls", "u1"), ("angle", "i1"), ("ud", "u1"), ("src", "<u2"),
                    ("rest", f"V{length - 20}")])
    r = np.fromfile(path, dtype=rec, count=count, offset=offset)
    return (r["x"] * scale[0] + origin[0], r["y"] * scale[1] + origin[1], r["z"] * scale[2] + origin[2],
            r["i"].astype(float), (r["flags"] & 7).astype(float), r["angle"].astype(float))


def check_fit(folder):
    raw = open(f"{folder}/fit.bin", "rb").read()
    n, m, k = struct.unpack_from("<3i", raw, 0)
    pos = 12
    lines = np.frombuffer(raw, "<i4", n, pos); pos += 4 * n

    def take(count):
        nonlocal pos
        v = np.frombuffer(raw, "<f8", count, pos)
        pos += 8 * count
        return v

    X = take(n * m).reshape(n, m); Y = take(n)
    test1 = take(k * m); test2 = take(k * m)
    trainX = take((n - k) * m).reshape(n - k, m); trainY = take(n - k)
    lo = take(m); hi = take(m)
    fell, count = struct.unpack_from("<2i", raw, pos); pos += 8
    coef = take(count)
    ok = True

    # The table's rows from the tile's own points.
    x, y, z, inten, ret, angle = read_las(f"{folder}/tile.las")
    plots = [l.split(",") for l in open(f"{folder}/plots.csv").read().splitlines()[1:]]
    worst = 0.0
    for i, line in enumerate(lines):
        fields = plots[line - 2]
        cx, cy = float(fields[1]), float(fields[2])
        sel = np.sqrt((x - cx) ** 2 + (y - cy) ** 2) <= RADIUS
        mine = np.array(set_metrics(z[sel], inten[sel], ret[sel], angle[sel]))
        worst = max(worst, np.max(np.abs(mine - X[i]) / (1 + np.abs(mine))))
        if i == 49:
            break
    print(f"table: {n} rows, first 50 recomputed, largest relative difference {worst:.2e}")
    ok &= worst < 1e-5

    same = np.array_equal(test1, test2)
    print(f"split: one seed gave {'one split' if same else 'two different splits'}")
    ok &= same

    used = hi > lo
    A = (trainX[:, used] - lo[used]) / (hi[used] - lo[used])
    ys = (trainY - trainY.min()) / (trainY.max() - trainY.min())
    beta, *_ = np.linalg.lstsq(A, ys, rcond=None)
    full = np.zeros(m)
    full[used] = beta
    if fell:
        print("enter: the fit fell back to the intercept model; no comparison")
    else:
        d = np.max(np.abs(full - coef[:m]))
        print(f"enter: largest coefficient difference from numpy least squares {d:.2e}")
        ok &= d < 1e-6
    return ok


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else "."
    good = check_block(folder)
    good &= check_fit(folder)
    print("all agree" if good else "DIFFERENCES FOUND")
    sys.exit(0 if good else 1)
