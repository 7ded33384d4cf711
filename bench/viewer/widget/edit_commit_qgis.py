"""Peer timing: QGIS moves every feature of a GeoPackage copy in one edit session
and commits. Prints the seconds spent from startEditing to the end of commitChanges."""
import sys
import time

from qgis.core import QgsApplication, QgsGeometry, QgsVectorLayer

path, dx, dy = sys.argv[1], float(sys.argv[2]), float(sys.argv[3])
app = QgsApplication([], False)
app.initQgis()
layer = QgsVectorLayer(path, "parcels", "ogr")
if not layer.isValid():
    sys.exit(2)
start = time.perf_counter()
layer.startEditing()
for feature in layer.getFeatures():
    geometry = QgsGeometry(feature.geometry())
    geometry.translate(dx, dy)
    layer.changeGeometry(feature.id(), geometry)
ok = layer.commitChanges()
elapsed = time.perf_counter() - start
print(f"{elapsed:.6f}" if ok else "failed")
del layer
app.exitQgis()
