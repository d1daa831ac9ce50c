"""Velmora.exe in a real Wine console (a tmux pane), used as a person would: colours appear, a key press
ends the wait and is echoed, and the run ends with status 0."""
import os
import shlex
import subprocess
import time
import unittest

import wine


class LiveConsole(unittest.TestCase):
    def setUp(self):
        self.socket = f"velmora-e2e-{os.getpid()}-{self._testMethodName}"
        self.rc_file = os.path.join(wine.STATE, f"live-{os.getpid()}.rc")
        if os.path.exists(self.rc_file):
            os.remove(self.rc_file)

    def exit_status(self):
        if not os.path.exists(self.rc_file):
            return ""
        with open(self.rc_file) as f:
            return f.read().strip()

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket, *args], check=True, capture_output=True).stdout

    def tearDown(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)

    def pane(self):
        return self.tmux("capture-pane", "-e", "-p").decode("utf-8", errors="replace")

    def wait_for(self, condition, what, seconds=30):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if condition():
                return
            time.sleep(0.2)
        self.fail(f"timed out waiting for {what}; pane:\n{self.pane()}")

    def start(self, *args):
        env = wine.env("cs_CZ.UTF-8")
        exports = " ".join(f"{k}={shlex.quote(env[k])}" for k in
                           ["WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "LOCPATH", "LC_ALL", "LANG"])
        command = (f"env {exports} {wine.WINE} {shlex.quote(wine.EXE)} {' '.join(args)}; "
                   f"echo $? > {shlex.quote(self.rc_file)}; sleep 60")
        self.tmux("new-session", "-d", "-x", "120", "-y", "30", "sh", "-c", command)

    def test_success_in_green_and_a_key_press_ends_the_run(self):
        self.start("1")
        self.wait_for(lambda: "Stiskni libovolnou" in self.pane(), "the closing prompt")
        screen = self.pane()
        self.assertIn("Cílová hodnota: 1", screen)
        # Bright green around the success line, then back to the default colours.
        success = screen.index("ÚSPĚCH")
        self.assertIn("\x1b[92m", screen[:success])
        self.assertIn("Změna registru byla úspěšně provedena.", screen)
        self.assertFalse(os.path.exists(self.rc_file), "the program must wait for a key")
        self.tmux("send-keys", "-l", "x")
        self.wait_for(self.exit_status, "the exit")
        self.assertEqual(self.exit_status(), "0")
        # The prompt is a whole line; the echo comes after it.
        self.assertIn("ukončení...\nx\n", self.pane())

    def test_invalid_argument_in_red(self):
        self.start("7")
        self.wait_for(lambda: "Stiskni libovolnou" in self.pane(), "the closing prompt")
        screen = self.pane()
        self.assertIn("\x1b[91m", screen[:screen.index("CHYBA: Neplatný parametr '7'")])
        self.tmux("send-keys", "Enter")
        self.wait_for(self.exit_status, "the exit")
        self.assertEqual(self.exit_status(), "1")


if __name__ == "__main__":
    wine.main()
