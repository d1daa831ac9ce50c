"""The real Velmora.exe under Wine with redirected standard input and output: the bytes it writes, its exit
status and the registry afterwards."""
import subprocess
import unittest

import wine

KEY = r"SOFTWARE\Microsoft\Cryptography\Calais"
NAME = "DisableCapiOverrideForRSA"
PROMPT = "Stiskni libovolnou klávesu pro ukončení..."
NO_KEYS = ("Cannot read keys when either application does not have a console or when console input has been "
           "redirected. Try Console.Read.")
BANNER = ["=" * 43, "Velmora - Oprava CAPI Override", "=" * 43, ""]
# Without a console the output is in the ANSI code page: 1250 for a Czech locale.
LOCALE, CODEPAGE = "cs_CZ.UTF-8", "cp1250"


# The system's best fit for characters the code page lacks, where it has one.
BEST_FIT = str.maketrans({"１": "1"})


def text(lines):
    return "".join(line + "\r\n" for line in lines).translate(BEST_FIT).encode(CODEPAGE, errors="replace")


def report(kind, message):
    return f"Unhandled exception. {kind}: {message}\r\n".encode(CODEPAGE, errors="replace")


def regtool(*args):
    rc, out, err = wine.run("regtool.exe", *args)
    assert rc == 0, (args, rc, err)
    return out.decode().strip()


def success_then_no_console(target, middle):
    """The successful run whose closing key wait fails: the general handler, then the report."""
    return text(BANNER + [f"Cílová hodnota: {target}", "", r"Otevírám klíč: HKEY_LOCAL_MACHINE" + "\\" + KEY]
                + middle + ["", f"✓ ÚSPĚCH: Hodnota '{NAME}' byla nastavena na {target}", "",
                            "Změna registru byla úspěšně provedena.", "", PROMPT, "", "CHYBA: " + NO_KEYS, "",
                            PROMPT])


class RunSequence(unittest.TestCase):
    def run_velmora(self, *args):
        return wine.velmora(*args, locale=LOCALE)

    def test_current_value_of_each_kind_is_shown_then_replaced(self):
        absent = None
        cases = [  # registry type (None: no value), data, text shown (None: the absent line)
            (None, "", absent),
            ("4", "ffffffff", "-1"),
            ("4", "00000000", "0"),
            ("11", "0500000000000000", "5"),
            ("1", "610062006300", "abc"),
            ("1", "", ""),
            ("7", "61000000620000000000", "System.String[]"),
            ("3", "0102", "System.Byte[]"),
            ("3", "", "System.Byte[]"),
            ("6", "6100", absent),
        ]
        for type_, data, shown in cases:
            with self.subTest(type=type_, data=data):
                if type_ is None:
                    regtool("delvalue", KEY, NAME)
                else:
                    regtool("set", KEY, NAME, type_, data)
                if shown is absent:
                    middle = [f"Hodnota '{NAME}' neexistuje, bude vytvořena."]
                else:
                    middle = [f"Současná hodnota '{NAME}': {shown}"]
                rc, out, err = self.run_velmora("1")
                self.assertEqual(out, success_then_no_console(1, middle))
                self.assertEqual(err, report("System.InvalidOperationException", NO_KEYS))
                self.assertEqual(rc, 3)
                self.assertEqual(regtool("get", KEY, NAME), "4 01000000")

    def test_missing_key_is_created(self):
        regtool("delkey", KEY)
        self.assertEqual(regtool("get", KEY, NAME), "nokey")
        rc, out, err = self.run_velmora()
        self.assertEqual(out, success_then_no_console(0, [f"Klíč neexistuje, vytvářím: {KEY}"]))
        self.assertEqual(rc, 3)
        self.assertEqual(regtool("get", KEY, NAME), "4 00000000")

    def test_invalid_arguments_are_shown_verbatim_and_nothing_is_written(self):
        regtool("set", KEY, NAME, "4", "07000000")
        for argument in ["01", "2", "*", "", " 1", "+1", "１", "zapnout"]:
            with self.subTest(argument=argument):
                rc, out, err = self.run_velmora(argument, "1")
                self.assertEqual(out, text(BANNER + [f"CHYBA: Neplatný parametr '{argument}'", "",
                                                     "Použití: Velmora.exe [0|1]",
                                                     "  0 = vypnout CAPI override (výchozí)",
                                                     "  1 = zapnout CAPI override", "", PROMPT]))
                self.assertEqual(err, report("System.InvalidOperationException", NO_KEYS))
                self.assertEqual(rc, 3)
        self.assertEqual(regtool("get", KEY, NAME), "4 07000000")

    def test_further_arguments_are_ignored(self):
        rc, out, _ = self.run_velmora("0", "x", "1")
        self.assertIn("Cílová hodnota: 0\r\n".encode(CODEPAGE), out)
        self.assertEqual(regtool("get", KEY, NAME), "4 00000000")

    def test_values_made_and_read_back_with_wines_own_registry_tool(self):
        reg_key = r"HKLM" + "\\" + KEY
        cases = [  # reg add type and data, text shown
            ("REG_DWORD", "5", "5"),
            ("REG_QWORD", "7", "7"),
            ("REG_SZ", "abc", "abc"),
            ("REG_EXPAND_SZ", r"%SystemRoot%\x", r"C:\windows\x"),
            ("REG_MULTI_SZ", r"a\0b", "System.String[]"),
            ("REG_BINARY", "0102", "System.Byte[]"),
        ]
        for type_, data, shown in cases:
            with self.subTest(type=type_):
                rc, _, _ = wine.run("reg", "add", reg_key, "/v", NAME, "/t", type_, "/d", data, "/f")
                self.assertEqual(rc, 0)
                rc, out, _ = self.run_velmora("0")
                self.assertIn(f"Současná hodnota '{NAME}': {shown}\r\n".encode(CODEPAGE), out)
                rc, out, _ = wine.run("reg", "query", reg_key, "/v", NAME)
                self.assertEqual(rc, 0)
                self.assertRegex(out.decode(), NAME + r"\s+REG_DWORD\s+0x0")

    def test_unusable_standard_output_changes_nothing_else(self):
        regtool("set", KEY, NAME, "4", "00000000")
        commands = {  # standard output closed; a pipe whose reader is gone
            "closed": f"exec {wine.WINE} {wine.EXE} 1 >&- </dev/null",
            "reader gone": f"{wine.WINE} {wine.EXE} 1 </dev/null | true",
        }
        for name, command in commands.items():
            with self.subTest(name):
                regtool("set", KEY, NAME, "4", "00000000")
                p = subprocess.run(["bash", "-c", "set -o pipefail; " + command], env=wine.env(LOCALE),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(p.stderr, report("System.InvalidOperationException", NO_KEYS))
                self.assertEqual(p.returncode, 3)
                self.assertEqual(regtool("get", KEY, NAME), "4 01000000")

    def test_filtered_administrator_is_refused_before_any_registry_access(self):
        regtool("set", KEY, NAME, "4", "07000000")
        rc, out, err = wine.run("restricted_launch.exe", wine.EXE, "1", locale=LOCALE)
        self.assertEqual(out, text(BANNER + ["Cílová hodnota: 1", "",
                                             "CHYBA: Program musí být spuštěn jako Administrátor!", "",
                                             "Pravým tlačítkem na program -> Spustit jako správce", "", PROMPT]))
        self.assertEqual(err, report("System.InvalidOperationException", NO_KEYS))
        self.assertEqual(rc, 3)
        self.assertEqual(regtool("get", KEY, NAME), "4 07000000")


if __name__ == "__main__":
    wine.main()
