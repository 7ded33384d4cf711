"""Peer timing: QGIS 3.22 runs the benchmark toolbar's rectangle queries on a
polygon Shapefile with filter-rect feature requests (exact intersection, no
attributes), every rectangle read to the end.

Arguments: shapefile, rectangle file (one "xmin ymin xmax ymax" per line),
"index" to build the Shapefile's .qix first or "noindex" to remove it, and the
number of timed runs. Prints one line per run: seconds and hit count."""
import os
import sys
import time

from qgis.core import QgsApplication, QgsFeatureRequest, QgsRectangle, QgsVectorLayer

path, rect_path, mode, runs = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
with open(rect_path) as f:
    rects = [QgsRectangle(*map(float, line.split())) for line in f if line.strip()]

app = QgsApplication([], False)
app.initQgis()
qix = os.path.splitext(path)[0] + ".qix"
if mode == "noindex" and os.path.exists(qix):
    os.remove(qix)
layer = QgsVectorLayer(path, "states", "ogr")
if not layer.isValid():
    sys.exit(2)
if mode == "index" and not layer.dataProvider().createSpatialIndex():
    sys.exit(3)

for _ in range(runs):
    start = time.perf_counter()
    hits = 0
    for rect in rects:
        request = QgsFeatureRequest().setFilterRect(rect).setFlags(QgsFeatureRequest.ExactIntersect)
        request.setNoAttributes()
        for _feature in layer.getFeatures(request):
            hits += 1
    print(f"{time.perf_counter() - start:.6f} {hits}", flush=True)

del layer
app.exitQgis()
