"""The administrator check on the real platform finds the Administrators group."""
import unittest

import wine


class AdminContract(unittest.TestCase):
    def test_wine_user_is_an_administrator(self):
        rc, out, err = wine.run("admin_contract.exe")
        self.assertEqual(out.replace(b"\r\n", b"\n"), b"IsAdministrator: true\n", err)
        self.assertEqual(rc, 0)


if __name__ == "__main__":
    wine.main()
