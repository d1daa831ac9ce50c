"""System error texts from the real FormatMessageW behave as the simulation assumes."""
import unittest

import wine


class MessageContract(unittest.TestCase):
    def test_system_texts(self):
        rc, out, err = wine.run("message_contract.exe")
        self.assertEqual(rc, 0, (out + err).decode(errors="replace"))


if __name__ == "__main__":
    wine.main()
