"""Peer timing: QGIS 3.22 answers the benchmark's hit tests on a point layer.
Point queries (x y tolerance): features of getFeatures(QgsFeatureRequest()
.setFilterRect(box of +-tolerance)) whose distance to the point is within the
tolerance. Extent queries (xmin ymin xmax ymax): getFeatures with the box as
filter rectangle and an exact intersection test. Prints one JSON object with
the milliseconds of each round of all point and all extent queries, and the
hit totals."""
import json
import sys
import time

from qgis.core import (QgsApplication, QgsFeatureRequest, QgsGeometry, QgsPointXY, QgsRectangle,
                       QgsVectorLayer)

path, queries, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
app = QgsApplication([], False)
app.initQgis()
layer = QgsVectorLayer(path, "points", "ogr")
if not layer.isValid():
    sys.exit(2)

points, boxes = [], []
with open(queries) as lines:
    for line in lines:
        values = [float(v) for v in line.split()[1:]]
        (points if line.startswith("at") else boxes).append(values)


def hits_at(x, y, tolerance):
    request = QgsFeatureRequest().setFilterRect(QgsRectangle(x - tolerance, y - tolerance, x + tolerance, y + tolerance))
    click = QgsGeometry.fromPointXY(QgsPointXY(x, y))
    return sum(1 for f in layer.getFeatures(request) if f.geometry().distance(click) <= tolerance)


def hits_in(xmin, ymin, xmax, ymax):
    request = QgsFeatureRequest().setFilterRect(QgsRectangle(xmin, ymin, xmax, ymax))
    request.setFlags(QgsFeatureRequest.ExactIntersect)
    return sum(1 for _ in layer.getFeatures(request))


at_ms, extent_ms, at_hits, extent_hits = [], [], 0, 0
for r in range(rounds):
    start = time.perf_counter()
    at_hits = sum(hits_at(*p) for p in points)
    at_ms.append((time.perf_counter() - start) * 1000.0)
    start = time.perf_counter()
    extent_hits = sum(hits_in(*b) for b in boxes)
    extent_ms.append((time.perf_counter() - start) * 1000.0)

print(json.dumps({"at_ms": at_ms, "extent_ms": extent_ms, "at_hits": at_hits, "extent_hits": extent_hits,
                  "at_queries": len(points), "extent_queries": len(boxes)}))
del layer
app.exitQgis()
