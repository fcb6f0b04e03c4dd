"""Usage: python3 las_columns.py FILE.las OUT.csv

Independent reader for the tests of the LAS exports: writes every point record of an
uncompressed LAS 1.0-1.4 file as one row of OUT.csv with the columns
  x y z t i a r c u n R G B p e d C
(coordinates scaled, GPS time, intensity, scan angle, return number, class number, user data,
number of returns, colour, point source ID, edge and direction flags, and C, the whole
classification byte as eight binary digits), and a first line "decimals,<dx>,<dy>,<dz>": the
decimals each axis's scale factor expresses. Written with the struct module only.
"""
import math
import struct
import sys



def decimals(scale):
    frac = scale - math.floor(scale)
    if frac <= 0:
        return 0
    return min(15, int(abs(math.floor(math.log10(frac) + 1e-9))))


def main(path, out):
    data = open(path, "rb").read()
    if data[:4] != b"LASF":
        raise SystemExit("not a LAS file")
    minor = data[25]
    offset_to_points = struct.unpack_from("<I", data, 96)[0]
    fmt = data[104] & 0x3F
    rlen, legacy = struct.unpack_from("<HI", data, 105)
    count = legacy
    if minor >= 4 and fmt >= 6:
        count = struct.unpack_from("<Q", data, 247)[0]
    scale = struct.unpack_from("<3d", data, 131)
    offset = struct.unpack_from("<3d", data, 155)
    gps_at = 20 if fmt in (1, 3, 4, 5) else 22 if fmt >= 6 else None
    rgb_at = {2: 20, 3: 28, 5: 28, 7: 30, 8: 30, 10: 30}.get(fmt)
    rows = []
    for i in range(count):
        at = offset_to_points + i * rlen
        raw = struct.unpack_from("<3iH", data, at)
        xyz = [raw[k] * scale[k] + offset[k] for k in range(3)]
        inten = raw[3]
        bits = data[at + 14]
        if fmt <= 5:
            ret, nret, sdir, edge = bits & 7, (bits >> 3) & 7, (bits >> 6) & 1, (bits >> 7) & 1
            cbyte = data[at + 15]
            cls = cbyte & 31
            angle, user, psid = struct.unpack_from("<bBH", data, at + 16)
        else:
            flags = data[at + 15]
            ret, nret, sdir, edge = bits & 15, (bits >> 4) & 15, (flags >> 6) & 1, (flags >> 7) & 1
            cbyte = cls = data[at + 16]
            user, angle_raw, psid = struct.unpack_from("<BhH", data, at + 17)
            angle = int(round(angle_raw * 0.006))
        gps = struct.unpack_from("<d", data, at + gps_at)[0] if gps_at is not None else 0.0
        rgb = struct.unpack_from("<3H", data, at + rgb_at) if rgb_at else (0, 0, 0)
        rows.append((xyz, gps, inten, angle, ret, cls, user, nret, rgb, psid, edge, sdir, cbyte))

    d = [decimals(s) for s in scale]
    with open(out, "w") as f:
        f.write("decimals,%d,%d,%d\n" % tuple(d))
        for xyz, gps, inten, angle, ret, cls, user, nret, rgb, psid, edge, sdir, cbyte in rows:
            f.write("%.*f,%.*f,%.*f,%.8f,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%d,%s\n" % (
                d[0], xyz[0], d[1], xyz[1], d[2], xyz[2], gps, inten, angle, ret, cls, user, nret, rgb[0], rgb[1],
                rgb[2], psid, edge, sdir, format(cbyte, "08b")))


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    main(sys.argv[1], sys.argv[2])
