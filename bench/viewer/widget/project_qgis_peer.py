"""Peer timing: QGIS 3.22 builds a project of the given layer files and writes
it once as .qgs, then times QgsProject.read() of that file (layers loaded, no
render) and QgsProject.write() of the read project, `rounds` times each.
Prints one JSON object with the times in milliseconds and the layer count."""
import json
import os
import sys
import time

from qgis.core import QgsApplication, QgsProject, QgsRasterLayer, QgsVectorLayer

folder, rounds, files = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
app = QgsApplication([], False)
app.initQgis()

source = os.path.join(folder, "qgis_project.qgs")
project = QgsProject()
for path in files:
    name = os.path.splitext(os.path.basename(path))[0]
    if path.endswith(".tif"):
        layer = QgsRasterLayer(path, name, "gdal")
    else:
        layer = QgsVectorLayer(path, name, "ogr")
    if not layer.isValid():
        print("invalid layer " + path, file=sys.stderr)
        sys.exit(2)
    project.addMapLayer(layer)
if not project.write(source):
    sys.exit(3)
project.clear()

read_ms, write_ms, layers = [], [], 0
for i in range(rounds):
    read = QgsProject()
    start = time.perf_counter()
    ok = read.read(source)
    read_ms.append((time.perf_counter() - start) * 1000.0)
    layers = len([l for l in read.mapLayers().values() if l.isValid()])
    if not ok:
        sys.exit(4)
    target = os.path.join(folder, "qgis_written_%d.qgs" % i)
    start = time.perf_counter()
    ok = read.write(target)
    write_ms.append((time.perf_counter() - start) * 1000.0)
    if not ok:
        sys.exit(5)
    read.clear()

print(json.dumps({"read_ms": read_ms, "write_ms": write_ms, "layers": layers}))
app.exitQgis()
