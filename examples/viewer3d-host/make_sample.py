"""Makes the 3D sample data set of the 3D sample host with GDAL's command-line
tools and a few lines of Python (no download, no Python package beyond the
standard library):

  dem.tif              1 x 1 km of hills around a flat square, 5 m cells,
                       heights in metres above the WGS84 ellipsoid (EPSG:32631)
  ortho.tif            RGB imagery of the same square: fields, a lake, a road
  buildings.shp        eight footprints with a "height" attribute
  sample.vr3d          the 3D project of these three layers; its "height"
                       says that the DEM heights are ellipsoidal metres, which
                       gives the scene the known height datum that tiles need
  tileset/             a 3D Tiles tileset of GLB content standing on the flat
                       square: a tower and a row of houses
  tower.glb            the tower alone, as a model file
  site.txt             the east-north-up frame (16 numbers, column-major) at
                       the centre of the flat square, where the host stands
                       a model given on its command line
  points.las           a LAS 1.2 point cloud (point format 2, with colours)

    make_sample.py <output folder>
    make_sample.py --las <file.las> [points]     only the point cloud
"""
import json
import math
import os
import struct
import subprocess
import sys

EPSG = 32631
WEST, NORTH = 400000.0, 4601000.0
SIZE = 1000.0            # metres, both ways
CELLS = 200              # DEM cells a side (5 m)
IMAGE = 512              # imagery pixels a side
BASE = 300.0             # height of the flat square
CENTRE = (WEST + SIZE / 2, NORTH - SIZE / 2)


def height(x, y):
    """Terrain height at UTM (x, y): a flat square of 300 m around the centre,
    rising to hills in the north-west and east."""
    u = (x - WEST) / SIZE
    v = (NORTH - y) / SIZE
    flat = max(abs(u - 0.5), abs(v - 0.5))
    blend = min(max((flat - 0.25) / 0.15, 0.0), 1.0)
    hills = (140.0 * math.exp(-((u - 0.15) ** 2 + (v - 0.2) ** 2) / 0.03)
             + 90.0 * math.exp(-((u - 0.9) ** 2 + (v - 0.55) ** 2) / 0.02)
             + 60.0 * math.exp(-((u - 0.55) ** 2 + (v - 0.95) ** 2) / 0.015)
             + 12.0 * math.sin(u * 17.0) * math.cos(v * 13.0))
    return BASE + blend * hills


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def write_dem(folder):
    cell = SIZE / CELLS
    lines = [f"ncols {CELLS}", f"nrows {CELLS}", f"xllcorner {WEST}", f"yllcorner {NORTH - SIZE}",
             f"cellsize {cell}", "NODATA_value -9999"]
    for row in range(CELLS):
        y = NORTH - (row + 0.5) * cell
        lines.append(" ".join(f"{height(WEST + (col + 0.5) * cell, y):.2f}" for col in range(CELLS)))
    asc = os.path.join(folder, "dem.asc")
    with open(asc, "w") as out:
        out.write("\n".join(lines) + "\n")
    run("gdal_translate", "-q", "-of", "GTiff", "-ot", "Float32", "-a_srs", f"EPSG:{EPSG}", asc,
        os.path.join(folder, "dem.tif"))
    os.remove(asc)


def imagery_colour(x, y):
    h = height(x, y)
    u = (x - WEST) / SIZE
    v = (NORTH - y) / SIZE
    # A lake in the south-west, a road across the flat square.
    if (u - 0.2) ** 2 / 0.01 + (v - 0.8) ** 2 / 0.005 < 1.0:
        return (40, 90, 150)
    if abs(v - 0.62) < 0.008 or abs(u - 0.72) < 0.006:
        return (120, 115, 105)
    if h > BASE + 60.0:
        shade = min(int((h - BASE - 60.0) * 0.8), 90)
        return (95 + shade, 100 + shade, 80 + shade)
    field = (int(u * 9) + int(v * 7)) % 4
    return [(118, 150, 70), (160, 150, 90), (90, 130, 60), (140, 165, 85)][field]


def write_imagery(folder):
    ppm = os.path.join(folder, "ortho.ppm")
    pixel = SIZE / IMAGE
    with open(ppm, "wb") as out:
        out.write(f"P6\n{IMAGE} {IMAGE}\n255\n".encode())
        for row in range(IMAGE):
            y = NORTH - (row + 0.5) * pixel
            out.write(bytes(c for col in range(IMAGE)
                            for c in imagery_colour(WEST + (col + 0.5) * pixel, y)))
    run("gdal_translate", "-q", "-of", "GTiff", "-a_srs", f"EPSG:{EPSG}", "-a_ullr", str(WEST), str(NORTH),
        str(WEST + SIZE), str(NORTH - SIZE), ppm, os.path.join(folder, "ortho.tif"))
    os.remove(ppm)


def write_buildings(folder):
    cx, cy = CENTRE
    features = []
    for i in range(8):
        x = cx - 150.0 + (i % 4) * 45.0
        y = cy - 60.0 - (i // 4) * 50.0
        w, d = 24.0 + 4.0 * (i % 3), 18.0 + 3.0 * (i % 2)
        ring = [[x, y], [x + w, y], [x + w, y + d], [x, y + d], [x, y]]
        features.append({"type": "Feature", "properties": {"height": 9.0 + 6.0 * (i % 4)},
                         "geometry": {"type": "Polygon", "coordinates": [ring]}})
    geojson = os.path.join(folder, "buildings.geojson")
    with open(geojson, "w") as out:
        json.dump({"type": "FeatureCollection", "features": features}, out)
    run("ogr2ogr", "-f", "ESRI Shapefile", "-a_srs", f"EPSG:{EPSG}", os.path.join(folder, "buildings.shp"), geojson)
    os.remove(geojson)


def box(lo, hi):
    """Triangles (positions, normals) of an axis-aligned box, outward faces."""
    (x0, y0, z0), (x1, y1, z1) = lo, hi
    faces = [((x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1), (0, 0, 1)),
             ((x1, y0, z0), (x0, y0, z0), (x0, y1, z0), (x1, y1, z0), (0, 0, -1)),
             ((x1, y0, z1), (x1, y0, z0), (x1, y1, z0), (x1, y1, z1), (1, 0, 0)),
             ((x0, y0, z0), (x0, y0, z1), (x0, y1, z1), (x0, y1, z0), (-1, 0, 0)),
             ((x0, y1, z1), (x1, y1, z1), (x1, y1, z0), (x0, y1, z0), (0, 1, 0)),
             ((x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1), (0, -1, 0))]
    positions, normals = [], []
    for a, b, c, d, n in faces:
        for p in (a, b, c, a, c, d):
            positions.extend(p)
            normals.extend(n)
    return positions, normals


def roof(x0, z0, x1, z1, base, top):
    """A pyramid roof over the rectangle [x0, x1] x [z0, z1] (glTF y up)."""
    apex = ((x0 + x1) / 2, top, (z0 + z1) / 2)
    corners = [(x0, base, z1), (x1, base, z1), (x1, base, z0), (x0, base, z0)]
    positions, normals = [], []
    for i in range(4):
        a, b = corners[i], corners[(i + 1) % 4]
        e1 = [b[k] - a[k] for k in range(3)]
        e2 = [apex[k] - a[k] for k in range(3)]
        n = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]]
        length = math.sqrt(sum(c * c for c in n)) or 1.0
        for p in (a, b, apex):
            positions.extend(p)
            normals.extend(c / length for c in n)
    return positions, normals


def glb(parts):
    """A GLB of one mesh with one primitive per (positions, normals, rgba)."""
    binary = b""
    views, accessors, primitives, materials = [], [], [], []
    for positions, normals, colour in parts:
        for values, kind in ((positions, "POSITION"), (normals, "NORMAL")):
            data = struct.pack(f"<{len(values)}f", *values)
            views.append({"buffer": 0, "byteOffset": len(binary), "byteLength": len(data)})
            accessor = {"bufferView": len(views) - 1, "componentType": 5126, "count": len(values) // 3,
                        "type": "VEC3"}
            if kind == "POSITION":
                accessor["min"] = [min(values[k::3]) for k in range(3)]
                accessor["max"] = [max(values[k::3]) for k in range(3)]
            accessors.append(accessor)
            binary += data
        materials.append({"pbrMetallicRoughness": {"baseColorFactor": colour, "metallicFactor": 0.0,
                                                   "roughnessFactor": 0.8}})
        primitives.append({"attributes": {"POSITION": len(accessors) - 2, "NORMAL": len(accessors) - 1},
                           "material": len(materials) - 1})
    document = {"asset": {"version": "2.0", "generator": "Vantrel sample"}, "scene": 0,
                "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}], "meshes": [{"primitives": primitives}],
                "materials": materials, "accessors": accessors, "bufferViews": views,
                "buffers": [{"byteLength": len(binary)}]}
    text = json.dumps(document, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    binary += b"\0" * (-len(binary) % 4)
    total = 12 + 8 + len(text) + 8 + len(binary)
    return (struct.pack("<III", 0x46546C67, 2, total) + struct.pack("<II", len(text), 0x4E4F534A) + text
            + struct.pack("<II", len(binary), 0x004E4942) + binary)


def tower():
    """A 24 m square tower of 70 m with a red roof; glTF y up, centred on x/z."""
    walls = box((-12.0, 0.0, -12.0), (12.0, 70.0, 12.0))
    cap = roof(-14.0, -14.0, 14.0, 14.0, 70.0, 86.0)
    return glb([(walls[0], walls[1], [0.85, 0.82, 0.75, 1.0]), (cap[0], cap[1], [0.7, 0.15, 0.1, 1.0])])


def houses():
    """A row of five houses along x, 40 m east of the tower."""
    walls_p, walls_n, roofs_p, roofs_n = [], [], [], []
    for i in range(5):
        x = 40.0 + i * 22.0
        p, n = box((x, 0.0, -8.0), (x + 14.0, 9.0, 8.0))
        walls_p += p
        walls_n += n
        p, n = roof(x - 1.0, -9.0, x + 15.0, 9.0, 9.0, 15.0)
        roofs_p += p
        roofs_n += n
    return glb([(walls_p, walls_n, [0.95, 0.93, 0.88, 1.0]), (roofs_p, roofs_n, [0.55, 0.25, 0.15, 1.0])])


def wgs84(x, y):
    """Longitude and latitude of a UTM point, through gdaltransform."""
    out = subprocess.run(["gdaltransform", "-s_srs", f"EPSG:{EPSG}", "-t_srs", "EPSG:4326", "-output_xy"],
                         input=f"{x} {y}\n", capture_output=True, text=True, check=True).stdout.split()
    return float(out[0]), float(out[1])


def enu_transform(longitude, latitude, h):
    """Column-major east-north-up to ECEF matrix at a WGS84 position."""
    a, f = 6378137.0, 1.0 / 298.257223563
    e2 = f * (2.0 - f)
    lon, lat = math.radians(longitude), math.radians(latitude)
    n = a / math.sqrt(1.0 - e2 * math.sin(lat) ** 2)
    origin = ((n + h) * math.cos(lat) * math.cos(lon), (n + h) * math.cos(lat) * math.sin(lon),
              (n * (1.0 - e2) + h) * math.sin(lat))
    east = (-math.sin(lon), math.cos(lon), 0.0)
    north = (-math.sin(lat) * math.cos(lon), -math.sin(lat) * math.sin(lon), math.cos(lat))
    up = (math.cos(lat) * math.cos(lon), math.cos(lat) * math.sin(lon), math.sin(lat))
    return [*east, 0.0, *north, 0.0, *up, 0.0, *origin, 1.0]


def write_tileset(folder):
    tiles = os.path.join(folder, "tileset")
    os.makedirs(tiles, exist_ok=True)
    with open(os.path.join(tiles, "tower.glb"), "wb") as out:
        out.write(tower())
    with open(os.path.join(folder, "tower.glb"), "wb") as out:
        out.write(tower())
    with open(os.path.join(tiles, "houses.glb"), "wb") as out:
        out.write(houses())
    # The tower stands 20 m east and 100 m north of the centre, on the flat square.
    longitude, latitude = wgs84(CENTRE[0] + 20.0, CENTRE[1] + 100.0)
    leaf = lambda uri, east: {"boundingVolume": {"sphere": [east, 0.0, 40.0, 80.0]}, "geometricError": 0,
                              "content": {"uri": uri}}
    manifest = {"asset": {"version": "1.1"}, "geometricError": 1000,
                "root": {"transform": enu_transform(longitude, latitude, BASE),
                         "boundingVolume": {"sphere": [60.0, 0.0, 40.0, 200.0]}, "geometricError": 1000,
                         "refine": "ADD", "children": [leaf("tower.glb", 0.0), leaf("houses.glb", 95.0)]}}
    with open(os.path.join(tiles, "tileset.json"), "w") as out:
        json.dump(manifest, out, indent=1)
    # Where the host stands a model of its own: the centre of the flat square.
    longitude, latitude = wgs84(*CENTRE)
    with open(os.path.join(folder, "site.txt"), "w") as out:
        out.write(" ".join(f"{v:.17g}" for v in enu_transform(longitude, latitude, BASE)) + "\n")


def write_project(folder):
    layers = [{"role": role, "id": f"sample-{role}", "source": source}
              for role, source in (("terrain", "dem.tif"), ("imagery", "ortho.tif"), ("roads", ""),
                                   ("buildings", "buildings.shp"))]
    project = {"format": "Vantrel3D", "version": 1, "sceneId": "vantrel-3d-sample", "layers": layers,
               "height": {"unit": "m", "unitAssumed": False, "datum": "ellipsoidal", "scale": 1.0,
                          "offset": 0.0, "geoidGrid": "", "geoidModel": ""},
               "buildingHeight": 12.0, "terrainResolution": 512, "exaggeration": 1.0,
               "visibility": {"imagery": True, "roads": True, "buildings": True},
               # From the south-west, looking down on the whole square.
               "camera": {"yaw": -30.0, "pitch": 40.0, "distance": 2.4, "x": 0.0, "y": 0.0, "z": 0.0}}
    with open(os.path.join(folder, "sample.vr3d"), "w") as out:
        json.dump(project, out, indent=1)


def write_las(path, count=60000):
    """A LAS 1.2 file of point format 2: a dome of points coloured by height,
    in EPSG:32631 metres (no CRS record: readers take the coordinates as
    they are)."""
    side = int(math.sqrt(count))
    scale = 0.01
    records = []
    lo = [1e30] * 3
    hi = [-1e30] * 3
    for i in range(side * side):
        u, v = (i % side) / (side - 1), (i // side) / (side - 1)
        x = WEST + u * 200.0
        y = NORTH - 200.0 + v * 200.0
        z = BASE + 40.0 * math.exp(-((u - 0.5) ** 2 + (v - 0.5) ** 2) / 0.08) + 3.0 * math.sin(u * 40.0)
        t = (z - BASE) / 43.0
        rgb = (int(65535 * min(1.0, 0.2 + t)), int(65535 * (0.6 - 0.3 * t)), int(65535 * (0.3 - 0.2 * t)))
        for k, c in enumerate((x, y, z)):
            lo[k] = min(lo[k], c)
            hi[k] = max(hi[k], c)
        records.append(struct.pack("<iiiHBBbBHHHH", round(x / scale), round(y / scale), round(z / scale), 0,
                                   0x11, 2, 0, 0, 0, *rgb))
    header = struct.pack("<4sHHI2s2s8sBB32s32sHHHIIBHI5I3d3d6d", b"LASF", 0, 0, 0, b"\0\0", b"\0\0", b"\0" * 8,
                         1, 2, b"Vantrel sample".ljust(32, b"\0"), b"make_sample.py".ljust(32, b"\0"), 1, 2026,
                         227, 227, 0, 2, 26, len(records), len(records), 0, 0, 0, 0,
                         scale, scale, scale, 0.0, 0.0, 0.0,
                         hi[0], lo[0], hi[1], lo[1], hi[2], lo[2])
    assert len(header) == 227
    with open(path, "wb") as out:
        out.write(header)
        out.write(b"".join(records))


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "--las":
        write_las(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else 60000)
        return
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write_dem(folder)
    write_imagery(folder)
    write_buildings(folder)
    write_project(folder)
    write_tileset(folder)
    write_las(os.path.join(folder, "points.las"))


if __name__ == "__main__":
    main()
