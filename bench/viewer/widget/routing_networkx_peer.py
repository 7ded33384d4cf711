#!/usr/bin/python3
"""networkx peer of the viewer routing benchmark.

Reads the same GeoPackage road grid (LineString features, SPEED field) through
sqlite3, joins line ends on the same 0.01 grid, builds a directed graph with
planar lengths, then routes the given node pairs by length. Prints one JSON
line: build and route seconds and the sum of the route lengths.
"""
import json
import sqlite3
import struct
import sys
import time

import networkx as nx

TOLERANCE = 0.01


def linestring_points(blob):
    # GeoPackage header: "GP", version, flags (envelope code in bits 1-3), srs id.
    flags = blob[3]
    envelope = {0: 0, 1: 32, 2: 48, 3: 48, 4: 64}[(flags >> 1) & 7]
    wkb = blob[8 + envelope:]
    order = "<" if wkb[0] == 1 else ">"
    kind, count = struct.unpack(order + "II", wkb[1:9])
    if kind % 1000 != 2:
        return []
    values = struct.unpack(order + "%dd" % (2 * count), wkb[9:9 + 16 * count])
    return list(zip(values[0::2], values[1::2]))


def key(x, y):
    return (round(x / TOLERANCE), round(y / TOLERANCE))


def main():
    path, pairs_path, table = sys.argv[1], sys.argv[2], sys.argv[3]
    start = time.perf_counter()
    connection = sqlite3.connect(path)
    column = connection.execute(
        "SELECT column_name FROM gpkg_geometry_columns WHERE table_name = ?", (table,)).fetchone()[0]
    graph = nx.DiGraph()
    for blob, in connection.execute('SELECT "%s" FROM "%s"' % (column, table)):
        points = linestring_points(blob)
        for (x1, y1), (x2, y2) in zip(points, points[1:]):
            length = ((x2 - x1) ** 2 + (y2 - y1) ** 2) ** 0.5
            if length <= 0:
                continue
            a, b = key(x1, y1), key(x2, y2)
            graph.add_edge(a, b, length=length)
            graph.add_edge(b, a, length=length)
    build = time.perf_counter() - start

    pairs = []
    with open(pairs_path) as handle:
        for line in handle:
            x1, y1, x2, y2 = map(float, line.split())
            pairs.append((key(x1, y1), key(x2, y2)))
    start = time.perf_counter()
    total = 0.0
    for a, b in pairs:
        total += nx.dijkstra_path_length(graph, a, b, weight="length")
    routes = time.perf_counter() - start
    print(json.dumps({"build": build, "routes": routes, "length": total,
                      "nodes": graph.number_of_nodes(), "edges": graph.number_of_edges()}))


if __name__ == "__main__":
    main()
