"""The README's pictures: tools/make-readme-pictures.py runs against the
built program and gives a picture of each window that is the window's size
and shows its drawn contents. Paths come from the environment (set by
CTest): LUMVEL_PROGRAM, LUMVEL_BUILD_DIR, LUMVEL_SOURCE_DIR."""
# timeout: 300
import os
import re
import shutil
import subprocess
import tempfile
import unittest

PROGRAM = os.environ.get("LUMVEL_PROGRAM", "")
BUILD = os.environ.get("LUMVEL_BUILD_DIR", "")
SOURCE = os.environ.get("LUMVEL_SOURCE_DIR", "")


def layout_size(name):
    """The size a window's layout gives it: a fresh data folder holds no
    placement of its own."""
    with open(os.path.join(SOURCE, "ui", "layouts", name), encoding="utf-8") as f:
        match = re.search(r'<Window size="(\d+),(\d+)"', f.read())
    return int(match.group(1)), int(match.group(2))


def figure(path, *steps):
    """An imagemagick fx figure of the picture at `path` after `steps`."""
    return subprocess.run(["convert", path, *steps, "info:"], check=True, capture_output=True,
                          text=True).stdout


class ReadmePictures(unittest.TestCase):
    def test_the_readme_pictures_are_made_from_the_running_program(self):
        out = tempfile.mkdtemp(prefix="lumvel-pictures-")
        self.addCleanup(shutil.rmtree, out, True)
        script = os.path.join(SOURCE, "tools", "make-readme-pictures.py")
        run = subprocess.run(["/usr/bin/python3", script, out, BUILD],
                             env=dict(os.environ, LUMVEL_PROGRAM=PROGRAM), capture_output=True,
                             text=True, timeout=280)
        self.assertEqual(run.returncode, 0, run.stdout[-4000:] + run.stderr[-8000:])
        for picture, layout in (("shelf.png", "ShelfWindow.xml"),
                                ("reader.png", "ReaderWindow.xml")):
            with self.subTest(picture=picture):
                path = os.path.join(out, picture)
                self.assertTrue(os.path.isfile(path), os.listdir(out))
                self.assertEqual(figure(path, "-format", "%w,%h"),
                                 "%d,%d" % layout_size(layout))
                # More than one colour ...
                self.assertGreater(float(figure(path, "-format", "%[fx:standard_deviation]")),
                                   0.05)
                # ... and hardly any black: no part of the window left undrawn.
                lit = figure(path, "-colorspace", "Gray", "-threshold", "3%", "-format",
                             "%[fx:mean]")
                self.assertGreater(float(lit), 0.9)


if __name__ == "__main__":
    unittest.main()
