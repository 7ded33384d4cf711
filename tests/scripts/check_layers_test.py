"""scripts/check-layers on small trees made in a temporary folder."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'scripts', 'check-layers')

ROOT_LAYOUT = """# Layers
1. `core/` — the ground.
2. `viewer/`, `formats/` — peers.
3. `support/` — shared by tests and benchmarks.
4. `tests/`, `bench/` — peers.
"""
VIEWER_LAYOUT = """# Viewer
1. `geometry/` — kernel.
2. `scene/` — records.
3. `viewport/` — drawing.
"""


class CheckLayersTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.root = self.dir.name
        self.write('LAYOUT.md', ROOT_LAYOUT)
        self.write('viewer/LAYOUT.md', VIEWER_LAYOUT)
        self.write('core/Base.h', '#pragma once\n')
        self.write('viewer/geometry/Vec.h', '#pragma once\n#include "core/Base.h"\n')
        self.write('viewer/scene/Scene.h', '#pragma once\n#include "viewer/geometry/Vec.h"\n')
        self.write('viewer/scene/Scene.cpp', '#include "viewer/scene/Scene.h"\n#include <vector>\n')
        self.write('viewer/viewport/View.cpp', '#include "viewer/scene/Scene.h"\n#include "Local.h"\n')
        self.write('viewer/viewport/Local.h', '#pragma once\n')
        self.write('support/Writer.h', '#pragma once\n')
        self.write('tests/viewer/SceneTest.cpp', '#include "support/Writer.h"\n#include "viewer/scene/Scene.h"\n')
        self.write('bench/viewer/SceneBench.cpp', '#include "support/Writer.h"\n')
        self.write('bench/CMakeLists.txt', 'add_executable(b ${PROJECT_SOURCE_DIR}/support/Writer.h)\n'
                   'set(worker "${PROJECT_SOURCE_DIR}/tests/viewer/worker.py")\n')

    def tearDown(self):
        self.dir.cleanup()

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w', encoding='utf-8') as f:
            f.write(text)

    def run_check(self):
        done = subprocess.run([sys.executable, SCRIPT, self.root], capture_output=True, text=True)
        return done.returncode, done.stdout

    def test_tree_in_order_passes(self):
        code, out = self.run_check()
        self.assertEqual(code, 0, out)

    def test_refused_includes_name_file_and_line(self):
        cases = [
            # (file, text, expected message part)
            ('viewer/geometry/Up.cpp', '// first\n#include "viewer/scene/Scene.h"\n',
             'viewer/geometry/Up.cpp:2: includes viewer/scene/Scene.h, but scene/ stands above geometry/'),
            ('core/Up.cpp', '#include "viewer/scene/Scene.h"\n',
             'core/Up.cpp:1: includes viewer/scene/Scene.h, but viewer/ stands above core/'),
            ('formats/Peer.cpp', '#include "viewer/geometry/Vec.h"\n',
             'formats/Peer.cpp:1: includes viewer/geometry/Vec.h, but viewer/ stands beside formats/'),
            ('bench/viewer/Bad.cpp', '#include "tests/viewer/SceneTest.cpp"\n',
             'bench/viewer/Bad.cpp:1: includes tests/viewer/SceneTest.cpp, but tests/ stands beside bench/'),
            ('viewer/scene/Fixture.cpp', '#include "tests/viewer/SceneTest.cpp"\n',
             'viewer/scene/Fixture.cpp:1: includes tests/viewer/SceneTest.cpp, but tests/ stands above viewer/'),
            ('viewer/extra/New.h', '#pragma once\n',
             'viewer/extra/New.h:1: folder extra/ is not listed in viewer/LAYOUT.md'),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path):
                self.write(path, text)
                code, out = self.run_check()
                os.remove(os.path.join(self.root, path))
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)

    def test_cmake_outside_tests_may_not_compile_test_code(self):
        self.write('bench/CMakeLists.txt', 'add_executable(b\n  ${PROJECT_SOURCE_DIR}/tests/viewer/SceneTest.cpp)\n')
        code, out = self.run_check()
        self.assertEqual(code, 1, out)
        self.assertIn('bench/CMakeLists.txt:2: names ${PROJECT_SOURCE_DIR}/tests/viewer/SceneTest.cpp', out)

    def test_cycle_between_two_files_is_refused_unless_listed(self):
        self.write('viewer/scene/Layer.h', '#pragma once\n')
        self.write('viewer/scene/Layer.cpp', '#include "viewer/scene/Layer.h"\n#include "viewer/scene/Scene.h"\n')
        self.write('viewer/scene/Scene.cpp', '#include "viewer/scene/Scene.h"\n#include "viewer/scene/Layer.h"\n')
        code, out = self.run_check()
        self.assertEqual(code, 1, out)
        self.assertIn('cycle between 2 files', out)
        self.assertIn('viewer/scene/Layer.cpp:2: includes viewer/scene/Scene.h', out)
        self.assertIn('viewer/scene/Scene.cpp:2: includes viewer/scene/Layer.h', out)

        self.write('scripts/layers-known-cycles.txt', '# still to cut\nviewer/scene/Layer viewer/scene/Scene\n')
        code, out = self.run_check()
        self.assertEqual(code, 0, out)

        # Once cut, the listed line must go, so the list only shrinks.
        self.write('viewer/scene/Scene.cpp', '#include "viewer/scene/Scene.h"\n')
        code, out = self.run_check()
        self.assertEqual(code, 1, out)
        self.assertIn('scripts/layers-known-cycles.txt:2: this cycle is gone', out)

    def test_missing_root_layout_is_an_error(self):
        os.remove(os.path.join(self.root, 'LAYOUT.md'))
        code, _ = self.run_check()
        self.assertEqual(code, 2)


if __name__ == '__main__':
    unittest.main()
