"""The built Velmora.exe as a file: what it imports, and that it runs."""
import subprocess
import unittest

import wine


class Executable(unittest.TestCase):
    def test_imports_only_known_system_dlls(self):
        out = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", wine.EXE], check=True, capture_output=True,
                             text=True).stdout
        dlls = sorted(line.split("DLL Name:")[1].strip() for line in out.splitlines() if "DLL Name:" in line)
        self.assertLessEqual(set(dlls), {"ADVAPI32.dll", "KERNEL32.dll", "msvcrt.dll"})
        self.assertIn("KERNEL32.dll", dlls)

    def test_runs_under_wine(self):
        rc, out, err = wine.velmora("1")
        self.assertIn(rc, (0, 1, 3), err)


if __name__ == "__main__":
    wine.main()
