#!/usr/bin/python3
"""QGIS 3.22 peer of the viewer's frame benchmarks.

One argument, a JSON object:
  {"width": 1920, "height": 1080, "extent": [xmin, ymin, xmax, ymax],
   "crs": "EPSG:3857" (optional destination), "frames": 3,
   "layers": [{"kind": "polygon" | "line" | "point" | "raster" | "xyz", "path": ...,
               "zmin": 0, "zmax": 19 (xyz only)}, ...]}   (first layer on top)
Opens the layers (styled like the viewer's benchmark styles), then draws
`frames` frames with QgsMapRendererParallelJob offscreen, each timed from
start() to waitForFinished(). Prints one JSON line: "open" (seconds to
create the layers), "frames" (seconds per frame) and "painted" (sampled
pixels of the last frame differing from the white background, times 16).
"""
import json
import os
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from qgis.core import (QgsApplication, QgsCoordinateReferenceSystem, QgsFillSymbol, QgsLineSymbol,
                       QgsMapRendererParallelJob, QgsMapSettings, QgsMarkerSymbol, QgsRasterLayer,
                       QgsRectangle, QgsSingleSymbolRenderer, QgsVectorLayer)
from qgis.PyQt.QtCore import QSize
from qgis.PyQt.QtGui import QColor

FILL = "200,214,210,255"
STROKE = "111,131,128,255"
POINT = "200,60,60,255"


def vector_layer(index, item):
    layer = QgsVectorLayer(item["path"], "layer%d" % index, "ogr")
    kind = item["kind"]
    if kind == "polygon":
        symbol = QgsFillSymbol.createSimple({"color": FILL, "outline_color": STROKE, "outline_width": "1",
                                             "outline_width_unit": "Pixel"})
    elif kind == "line":
        symbol = QgsLineSymbol.createSimple({"line_color": STROKE, "line_width": "1", "line_width_unit": "Pixel"})
    else:
        symbol = QgsMarkerSymbol.createSimple({"name": "circle", "color": POINT, "size": "3", "size_unit": "Pixel",
                                               "outline_style": "no"})
    layer.setRenderer(QgsSingleSymbolRenderer(symbol))
    return layer


def make_layer(index, item):
    kind = item["kind"]
    if kind in ("polygon", "line", "point"):
        return vector_layer(index, item)
    if kind == "raster":
        return QgsRasterLayer(item["path"], "raster%d" % index, "gdal")
    uri = "type=xyz&url=file://%s/{z}/{x}/{y}.png&zmin=%d&zmax=%d" % (item["path"], item.get("zmin", 0),
                                                                      item.get("zmax", 19))
    return QgsRasterLayer(uri, "xyz%d" % index, "wms")


def painted(image):
    white = QColor(255, 255, 255).rgb()
    count = 0
    for y in range(0, image.height(), 4):
        for x in range(0, image.width(), 4):
            if image.pixel(x, y) != white:
                count += 1
    return count * 16


def main():
    request = json.loads(sys.argv[1])
    application = QgsApplication([], False)
    application.initQgis()

    start = time.perf_counter()
    layers = [make_layer(i, item) for i, item in enumerate(request["layers"])]
    opened = time.perf_counter() - start
    for layer in layers:
        if not layer.isValid():
            sys.stderr.write("invalid layer %s\n" % layer.source())
            sys.exit(2)

    settings = QgsMapSettings()
    settings.setOutputSize(QSize(request["width"], request["height"]))
    settings.setOutputDpi(96)
    settings.setBackgroundColor(QColor(255, 255, 255))
    settings.setFlag(QgsMapSettings.Antialiasing, True)
    if request.get("crs"):
        settings.setDestinationCrs(QgsCoordinateReferenceSystem(request["crs"]))
    settings.setLayers(layers)
    settings.setExtent(QgsRectangle(*request["extent"]))

    frames = []
    job = None
    for _ in range(request.get("frames", 3)):
        job = QgsMapRendererParallelJob(settings)
        start = time.perf_counter()
        job.start()
        job.waitForFinished()
        frames.append(time.perf_counter() - start)
    print(json.dumps({"open": opened, "frames": frames, "painted": painted(job.renderedImage())}))
    sys.stdout.flush()
    # Tearing the QGIS application down offscreen can crash after the work is
    # done; the result is already written.
    os._exit(0)


if __name__ == "__main__":
    main()
