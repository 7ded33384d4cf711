"""Makes the globe sample data set of the globe sample host with GDAL's
command-line tools and a few lines of Python (no download, no Python package
beyond the standard library):

  imagery.tif   RGB imagery of a world of invented continents (0.25 degree
                cells to 85 degrees north and south, EPSG:4326), coloured
                from its heights by gdaldem color-relief and shaded by
                gdaldem hillshade
  dem.tif       the heights of that world (metres) over the hemisphere the
                host looks at first, 80 W to 95 E: the globe takes a DEM
                narrower than half the world
  sample.gpkg   the 2D sample's vector layers (areas, roads, wells), copied

    make_sample.py <output folder> <sample.gpkg>
"""
import math
import os
import shutil
import subprocess
import sys

# 0.25 degree cells between 85 degrees south and north, where web Mercator
# tiles end (the globe frames rasters by their Mercator extent).
COLUMNS, ROWS = 1440, 680
LATITUDE = 85.0
# Invented continents: (longitude, latitude, radius in degrees, height in metres).
MASSES = [(10.0, 48.0, 28.0, 1600.0), (25.0, 5.0, 30.0, 1300.0), (-100.0, 45.0, 30.0, 1800.0),
          (-60.0, -15.0, 25.0, 1500.0), (95.0, 45.0, 38.0, 2200.0), (135.0, -25.0, 18.0, 900.0),
          (0.0, -85.0, 20.0, 2500.0), (-40.0, 75.0, 14.0, 1800.0)]
OCEAN = -3500.0


def height(longitude, latitude):
    """Height at a point: an ocean floor lifted into continents with ridges."""
    land = 0.0
    for lon, lat, radius, top in MASSES:
        d_lon = (longitude - lon + 180.0) % 360.0 - 180.0
        d = math.hypot(d_lon * math.cos(math.radians((latitude + lat) / 2.0)), latitude - lat) / radius
        land = max(land, top * math.exp(-d * d * 1.6))
    ridges = 350.0 * math.sin(math.radians(longitude * 7.0)) * math.cos(math.radians(latitude * 9.0))
    h = OCEAN + (land * 3.2 if land > 0.0 else 0.0) + ridges
    return h


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)


def write_dem(folder):
    cell = 360.0 / COLUMNS
    lines = [f"ncols {COLUMNS}", f"nrows {ROWS}", "xllcorner -180", f"yllcorner {-LATITUDE}", f"cellsize {cell}",
             "NODATA_value -99999"]
    for row in range(ROWS):
        latitude = LATITUDE - (row + 0.5) * cell
        lines.append(" ".join(f"{height(-180.0 + (col + 0.5) * cell, latitude):.0f}" for col in range(COLUMNS)))
    asc = os.path.join(folder, "dem.asc")
    with open(asc, "w") as out:
        out.write("\n".join(lines) + "\n")
    run("gdal_translate", "-q", "-of", "GTiff", "-ot", "Float32", "-a_srs", "EPSG:4326", asc,
        os.path.join(folder, "world.tif"))
    os.remove(asc)


def write_imagery(folder):
    dem = os.path.join(folder, "world.tif")
    colours = os.path.join(folder, "colours.txt")
    with open(colours, "w") as out:
        # Deep and shallow sea, coast, lowland green, upland brown, snow.
        out.write("-5000 12 34 86\n-1500 30 80 150\n-1 70 130 190\n0 200 190 140\n"
                  "300 80 140 60\n1500 130 120 70\n3500 160 150 140\n5000 245 245 245\n")
    relief = os.path.join(folder, "relief.tif")
    shade = os.path.join(folder, "shade.tif")
    run("gdaldem", "color-relief", "-q", dem, colours, relief)
    # 111120 m per degree: the DEM is in degrees, its heights in metres.
    run("gdaldem", "hillshade", "-q", "-s", "111120", "-z", "8", dem, shade)
    # Shade the relief: colour * (0.55 + 0.45 * shade / 255), band by band.
    bands = []
    for band in (1, 2, 3):
        out = os.path.join(folder, f"band{band}.tif")
        run("gdal_calc.py", "--quiet", "-A", relief, f"--A_band={band}", "-B", shade, "--type=Byte",
            "--calc=numpy.clip(A*(0.55+0.45*B/255.0),0,255)", f"--outfile={out}")
        bands.append(out)
    vrt = os.path.join(folder, "imagery.vrt")
    run("gdalbuildvrt", "-q", "-separate", vrt, *bands)
    run("gdal_translate", "-q", "-of", "GTiff", "-co", "PHOTOMETRIC=RGB", vrt, os.path.join(folder, "imagery.tif"))
    run("gdal_translate", "-q", "-projwin", "-80", "80", "95", "-60", dem, os.path.join(folder, "dem.tif"))
    for name in [dem, colours, relief, shade, vrt, *bands]:
        os.remove(name)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write_dem(folder)
    write_imagery(folder)
    shutil.copyfile(sys.argv[2], os.path.join(folder, "sample.gpkg"))


if __name__ == "__main__":
    main()
