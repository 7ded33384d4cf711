#!/usr/bin/python3
"""QGIS 3.22 peer of the viewer routing benchmark.

Builds the network of the same GeoPackage road grid with
QgsVectorLayerDirector and QgsGraphBuilder (distance strategy, both
directions, topology tolerance 0.01, planar lengths: no ellipsoid), tying in
the route points, then runs
QgsGraphAnalyzer.dijkstra per route. Prints one JSON line: build and route
seconds and the sum of the route lengths.
"""
import json
import os
import sys
import time

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from qgis.analysis import (QgsGraphAnalyzer, QgsGraphBuilder, QgsNetworkDistanceStrategy,
                           QgsVectorLayerDirector)
from qgis.core import QgsApplication, QgsPointXY, QgsVectorLayer


def main():
    path, pairs_path, table = sys.argv[1], sys.argv[2], sys.argv[3]
    application = QgsApplication([], False)
    application.initQgis()
    pairs = []
    with open(pairs_path) as handle:
        for line in handle:
            x1, y1, x2, y2 = map(float, line.split())
            pairs.append((QgsPointXY(x1, y1), QgsPointXY(x2, y2)))
    points = [p for pair in pairs for p in pair]

    start = time.perf_counter()
    layer = QgsVectorLayer("%s|layername=%s" % (path, table), table, "ogr")
    director = QgsVectorLayerDirector(layer, -1, "", "", "", QgsVectorLayerDirector.DirectionBoth)
    director.addStrategy(QgsNetworkDistanceStrategy())
    builder = QgsGraphBuilder(layer.sourceCrs(), False, 0.01, "NONE")
    tied = director.makeGraph(builder, points)
    graph = builder.graph()
    build = time.perf_counter() - start

    start = time.perf_counter()
    total = 0.0
    for k in range(len(pairs)):
        source = graph.findVertex(tied[2 * k])
        target = graph.findVertex(tied[2 * k + 1])
        _, cost = QgsGraphAnalyzer.dijkstra(graph, source, 0)
        total += cost[target]
    routes = time.perf_counter() - start
    print(json.dumps({"build": build, "routes": routes, "length": total,
                      "nodes": graph.vertexCount(), "edges": graph.edgeCount()}))
    sys.stdout.flush()
    # Tearing the QGIS application down offscreen can crash after the work is
    # done; the result is already written.
    os._exit(0)


if __name__ == "__main__":
    main()
