#!/usr/bin/env python3
"""Wall time of `Velmora.exe 1` under Wine (standard input redirected) against an empty console program built
the same way and against Wine's `reg add` of the same value. Run through tools/bench."""
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "windows")
PREFIX = os.path.join(ROOT, "build", "bench", "prefix")
WINE = "/usr/lib/wine/wine64"
RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 20

env = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all", WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d",
           LC_ALL="C")


def timed(args):
    samples = []
    for _ in range(RUNS):
        start = time.perf_counter()
        subprocess.run([WINE, *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=env)
        samples.append(time.perf_counter() - start)
    return statistics.median(samples), min(samples)


def main():
    os.makedirs(PREFIX, exist_ok=True)
    subprocess.run(["/usr/lib/wine/wineserver", "-p"], env=env, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run([WINE, "wineboot", "-i"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    try:
        velmora = timed([os.path.join(BUILD, "Velmora.exe"), "1"])
        empty = timed([os.path.join(BUILD, "bench_empty.exe")])
        reg = timed(["reg", "add", r"HKLM\SOFTWARE\Microsoft\Cryptography\Calais", "/v",
                     "DisableCapiOverrideForRSA", "/t", "REG_DWORD", "/d", "1", "/f"])
    finally:
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=env)
    size = os.path.getsize(os.path.join(BUILD, "Velmora.exe"))
    print(f"runs: {RUNS} each (median, min in seconds)")
    print(f"Velmora.exe 1   {velmora[0]:.3f}  {velmora[1]:.3f}")
    print(f"empty program   {empty[0]:.3f}  {empty[1]:.3f}")
    print(f"reg add         {reg[0]:.3f}  {reg[1]:.3f}")
    print(f"ratio to empty program: {velmora[0] / empty[0]:.2f}")
    print(f"ratio to reg add:       {velmora[0] / reg[0]:.2f}")
    print(f"Velmora.exe size: {size} bytes ({size / 1024:.1f} KiB)")


if __name__ == "__main__":
    main()
