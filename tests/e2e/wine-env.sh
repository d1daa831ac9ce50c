#!/usr/bin/env bash
# A Wine prefix of its own for one run of the end-to-end tests, with a
# wineserver kept alive so that each program start is quick.
set -eu
state=${VELMORA_E2E_STATE:?}
export WINEPREFIX=$state/prefix WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d;mscoree=d;mshtml=d"
case ${1:-} in
  setup)
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$state"
    mkdir -p "$state/locale" "$WINEPREFIX"
    # Code pages under Wine follow the Unix locale; compile the ones the tests use.
    for loc in cs_CZ en_US; do
      localedef -i $loc -f UTF-8 "$state/locale/$loc.UTF-8" 2>/dev/null || localedef -i $loc -f UTF-8 "$state/locale/$loc.UTF-8" || true
    done
    # The server must not hold the test runner's output pipes open.
    /usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
    LC_ALL=C /usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1
    echo "prefix ready: $WINEPREFIX"
    ;;
  cleanup)
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    ;;
  *)
    echo "usage: $0 setup|cleanup" >&2
    exit 2
    ;;
esac
