"""Writes the golden files of the LAS text export tests.

An independent reading of the LAS files (struct only) and of the export's column rules:
  python3 make_las_text_golden.py <folder of the sample data>
Each golden file holds the row count and SHA-256 of the whole expected output, its first rows
and its last row.
"""
import hashlib
import math
import os
import struct
import sys

CLASS_NAMES = ["Created, never classified", "Unclassified", "Ground", "Low Vegetation",
               "Medium Vegetation", "High Vegetation", "Building", "Low Point (noise)",
               "Model Key-point (mass point)", "Water", "Reserved for ASPRS Definition",
               "Reserved for ASPRS Definition", "Overlap Points"] + ["Reserved for ASPRS Definition"] * 19

TITLES = {"x": "X", "y": "Y", "z": "Z", "X": "Raw X", "Y": "Raw Y", "Z": "Raw Z", "t": "Time",
          "i": "Intensity", "a": "Scan Angle", "r": "Return Number", "n": "Number of Returns",
          "c": "Classification", "C": "Classification Name", "u": "User Data", "R": "Red",
          "G": "Green", "B": "Blue", "M": "ID", "p": "Point Source ID", "e": "Flight Line Edge",
          "d": "Scan Direction"}

CASES = [
    ("topography_xyzi_comma", "las/Topography.las", "xyzi", ","),
    ("topography_raw_time_tab", "las/Topography.las", "xyztXYZ", "\\t"),
    ("topography_attributes_unknown", "las/Topography.las", "Mrn?cCuaedp", ";"),
    ("autzen_colour_space", "las/autzen_trim.las", "xyzRGBi", " "),
    ("wkt_format6_classes", "las/file_with_both_wkt_and_geotiff_vlrs.las", "xyztcCrn", ","),
]

HEAD_ROWS = 20


def decimals(scale):
    frac = scale - math.floor(scale)
    if frac == 0:
        return 0
    return int(abs(math.floor(math.log10(frac) + 1e-9)))


def points(data):
    minor = data[25]
    offset = struct.unpack_from("<I", data, 96)[0]
    fmt = data[104] & 0x3F
    rlen = struct.unpack_from("<H", data, 105)[0]
    count = struct.unpack_from("<I", data, 107)[0]
    if minor >= 4 and count == 0:
        count = struct.unpack_from("<Q", data, 247)[0]
    scale = struct.unpack_from("<3d", data, 131)
    off = struct.unpack_from("<3d", data, 155)
    for k in range(count):
        p = offset + k * rlen
        X, Y, Z, inten = struct.unpack_from("<iiiH", data, p)
        q = {"X": X, "Y": Y, "Z": Z, "i": inten, "M": k}
        q["x"] = X * scale[0] + off[0]
        q["y"] = Y * scale[1] + off[1]
        q["z"] = Z * scale[2] + off[2]
        b14, b15 = data[p + 14], data[p + 15]
        rgb = None
        if fmt <= 5:
            q["r"], q["n"] = b14 & 7, (b14 >> 3) & 7
            q["d"], q["e"] = (b14 >> 6) & 1, (b14 >> 7) & 1
            q["c"] = b15 & 0x1F
            q["a"] = struct.unpack_from("<b", data, p + 16)[0]
            q["u"] = data[p + 17]
            q["p"] = struct.unpack_from("<H", data, p + 18)[0]
            q["t"] = struct.unpack_from("<d", data, p + 20)[0] if fmt in (1, 3, 4, 5) else 0.0
            rgb = {2: 20, 3: 28, 5: 28}.get(fmt)
        else:
            q["r"], q["n"] = b14 & 15, b14 >> 4
            q["d"], q["e"] = (b15 >> 6) & 1, (b15 >> 7) & 1
            q["c"] = data[p + 16]
            q["u"] = data[p + 17]
            q["a"] = None  # whole-degree rank of formats 6-10 is not compared here
            q["p"] = struct.unpack_from("<H", data, p + 20)[0]
            q["t"] = struct.unpack_from("<d", data, p + 22)[0]
            rgb = {7: 30, 8: 30, 10: 30}.get(fmt)
        q["R"], q["G"], q["B"] = struct.unpack_from("<HHH", data, p + rgb) if rgb else (0, 0, 0)
        yield q, [decimals(s) for s in scale]


def value(letter, q, prec):
    if letter in "xyz":
        return "%.*f" % (prec["xyz".index(letter)], q[letter])
    if letter == "t":
        return "%.8f" % q["t"]
    if letter == "C":
        c = q["c"]
        return CLASS_NAMES[c] if c < len(CLASS_NAMES) else ("Reserved for ASPRS Definition" if c < 64 else "User Definable")
    if letter in TITLES:
        return str(q[letter])
    return ""


def export(path, fields, sep):
    sep = {"\\t": "\t", "\\n": "\n"}.get(sep, sep)
    with open(path, "rb") as f:
        data = f.read()
    rows = [sep.join('"%s"' % TITLES[l] if l in TITLES else "" for l in fields)]
    for q, prec in points(data):
        rows.append(sep.join(value(l, q, prec) for l in fields))
    return rows


def main(argv):
    data_dir = argv[1]
    here = os.path.dirname(os.path.abspath(__file__))
    for name, rel, fields, sep in CASES:
        rows = export(os.path.join(data_dir, rel), fields, sep)
        text = "".join(r + "\n" for r in rows).encode("utf-8")
        with open(os.path.join(here, name + ".golden"), "w", encoding="utf-8", newline="\n") as out:
            out.write("file %s\nfields %s\nseparator %s\n" % (rel, fields, sep))
            out.write("rows %d\nsha256 %s\n" % (len(rows), hashlib.sha256(text).hexdigest()))
            for r in rows[:HEAD_ROWS + 1]:
                out.write(r + "\n")
            out.write(rows[-1] + "\n")


if __name__ == "__main__":
    main(sys.argv)
