#!/usr/bin/python3
"""The numpy side of coverstats_grid_bench and plotstats_records_bench.

Times, for 10 million random points over 1 km^2 (the benchmarks' sizes), the usual numpy way
of computing the same grids: cell indexes and np.bincount for the canopy counts at 10 m
and 2 m cells; the fifteen percentiles of every 20 m cell for the records, by one lexsort on
cell and value, and by a stable argsort on cell with a sort per cell. Run with Debian's python3 (python3-numpy): /usr/bin/python3 bench/metric_grids_numpy.py
"""
import time

import numpy as np

POINTS = 10_000_000
SIDE = 1000.0
MIN_X, MIN_Y = 500000.0, 5000000.0
LEVELS = np.array([1, 5, 10, 20, 25, 30, 40, 50, 60, 70, 75, 80, 90, 95, 99], dtype=float)


def best_of(fn, runs=3):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return min(times), max(times)


def cell_index(x, y, cell):
    cols = int(SIDE / cell)
    col = ((x - MIN_X) / cell).astype(np.int64)
    row = ((y - MIN_Y) / cell).astype(np.int64)
    inside = (col < cols) & (row < cols)
    return (cols - 1 - row[inside]) * cols + col[inside], inside, cols * cols


def canopy(x, y, z, ret, angle, cell, threshold=2.0, g=0.5):
    k, inside, n = cell_index(x, y, cell)
    zi, first = z[inside], ret[inside] == 1
    count = np.bincount(k, minlength=n)
    f = np.bincount(k, weights=first, minlength=n)
    a = np.bincount(k, weights=first & (zi > threshold), minlength=n)
    b = np.bincount(k, weights=zi < threshold, minlength=n)
    s = np.bincount(k, weights=np.where(first, np.abs(angle[inside]) * 3.14159 / 180, 0), minlength=n)
    with np.errstate(divide="ignore", invalid="ignore"):
        gap = np.where(count >= 10, b / count, 0)
        cover = np.where((count >= 10) & (a > 0), a / f, 0)
        lai = np.where((cover >= 0.001) & (gap > 0), -np.cos(s / count) * np.log(gap) / g, 0)
    return cover, gap, lai


def percentiles(x, y, values, cell):
    k, inside, n = cell_index(x, y, cell)
    order = np.lexsort((values[inside], k))
    v, k = values[inside][order], k[order]
    count = np.bincount(k, minlength=n)
    start = np.concatenate(([0], np.cumsum(count)[:-1]))
    h = (count[:, None] - 1) * LEVELS[None, :] / 100
    lo = np.floor(h).astype(np.int64)
    hi = np.minimum(lo + 1, np.maximum(count[:, None] - 1, 0))
    base = start[:, None]
    ok = count >= 10
    vlo = v[np.where(ok[:, None], base + lo, 0)]
    vhi = v[np.where(ok[:, None], base + hi, 0)]
    return np.where(ok[:, None], vlo + (h - lo) * (vhi - vlo), 0)


def percentiles_per_cell(x, y, values, cell):
    """The other common way: group by cell with a stable argsort, then sort each cell."""
    k, inside, n = cell_index(x, y, cell)
    order = np.argsort(k, kind="stable")
    v = values[inside][order]
    bounds = np.concatenate(([0], np.cumsum(np.bincount(k, minlength=n))))
    out = np.zeros((n, len(LEVELS)))
    for c in range(n):
        s = np.sort(v[bounds[c]:bounds[c + 1]])
        if len(s) < 10:
            continue
        h = (len(s) - 1) * LEVELS / 100
        lo = np.floor(h).astype(np.int64)
        hi = np.minimum(lo + 1, len(s) - 1)
        out[c] = s[lo] + (h - lo) * (s[hi] - s[lo])
    return out


def main():
    rng = np.random.default_rng(1)
    x = MIN_X + rng.uniform(0, SIDE, POINTS)
    y = MIN_Y + rng.uniform(0, SIDE, POINTS)
    z = rng.uniform(0, 30, POINTS)
    ret = rng.integers(1, 5, POINTS)
    angle = rng.integers(-20, 21, POINTS)
    intensity = rng.integers(0, 2001, POINTS).astype(np.uint16)

    for name, fn in [
        ("canopy grids, 10 m (bincount)", lambda: canopy(x, y, z, ret, angle, 10)),
        ("canopy grids, 2 m (bincount)", lambda: canopy(x, y, z, ret, angle, 2)),
        ("z percentiles, 20 m (lexsort)", lambda: percentiles(x, y, z, 20)),
        ("intensity percentiles, 20 m (lexsort)", lambda: percentiles(x, y, intensity, 20)),
        ("z percentiles, 20 m (sort per cell)", lambda: percentiles_per_cell(x, y, z, 20)),
        ("intensity percentiles, 20 m (sort per cell)", lambda: percentiles_per_cell(x, y, intensity, 20)),
    ]:
        lo, hi = best_of(fn)
        print(f"{name:44s} {lo * 1000:8.0f} - {hi * 1000:6.0f} ms   {POINTS / lo / 1e6:6.1f} M points/s")


if __name__ == "__main__":
    main()
