"""Times scikit-image's marker watershed on the separation benchmark's arrays.

Usage: skimage_watershed_peer.py FOLDER WIDTH HEIGHT REPEATS
FOLDER holds foreground.f32, boundary.f32 and distance.f32 (raw little-endian float32,
row-major). The same steps as the separator: masks, seed components, a flood that prefers
high distance minus boundary inside the foreground, leftover components. Prints one JSON
object with the fastest time in seconds; reading the arrays is not timed.
"""
import json
import sys
import time

import numpy as np
from skimage.measure import label
from skimage.segmentation import watershed


def main(folder, width, height, repeats):
    def load(name):
        return np.fromfile(f"{folder}/{name}.f32", dtype="<f4").reshape(height, width)

    fg, boundary, distance = load("foreground"), load("boundary"), load("distance")
    best = None
    instances = 0
    for _ in range(repeats):
        start = time.perf_counter()
        mask = fg >= 0.5
        seeds = mask & (boundary < 0.5) & (distance >= 2.0)
        markers = label(seeds, connectivity=2)
        flooded = watershed(-(distance - boundary), markers, connectivity=2, mask=mask)
        leftovers = label(mask & (flooded == 0), connectivity=2)
        count = int(markers.max()) + int(leftovers.max())
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
        instances = count
    print(json.dumps({"seconds": best, "instances": instances}))


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
