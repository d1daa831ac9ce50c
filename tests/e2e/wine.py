"""Running the real Windows programs of the build under Wine, for the end-to-end tests."""
import os
import subprocess
import unittest

BUILD = os.environ.get("VELMORA_WINDOWS_BUILD", "build/windows")
STATE = os.environ.get("VELMORA_E2E_STATE", "build/native/e2e")
WINE = "/usr/lib/wine/wine64"
EXE = os.path.join(BUILD, "Velmora.exe")


def env(locale="C"):
    e = dict(os.environ)
    e.update(
        WINEPREFIX=os.path.join(STATE, "prefix"),
        WINEDEBUG="-all",
        WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d",
        LOCPATH=os.path.join(STATE, "locale"),
        LC_ALL=locale,
        LANG=locale,
    )
    return e


def run(program, *args, stdin=subprocess.DEVNULL, locale="C", timeout=60, **kw):
    """Runs a program of the Windows build (or of Wine); gives (exit status low byte, stdout bytes, stderr bytes)."""
    built = os.path.join(BUILD, program)
    path = built if os.path.exists(built) else program  # else one of Wine's own programs
    p = subprocess.run([WINE, path, *args], stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       env=env(locale), timeout=timeout, **kw)
    return p.returncode, p.stdout, p.stderr


def velmora(*args, **kw):
    return run(EXE, *args, **kw)


def main():
    unittest.main(verbosity=2)
