"""The registry layer against Wine's real registry (tests/wine/registry_contract.cpp)."""
import unittest

import wine


class RegistryContract(unittest.TestCase):
    def test_real_registry_agrees_with_the_simulation(self):
        rc, out, err = wine.run("registry_contract.exe")
        text = out.decode("ascii", "replace")
        self.assertEqual(rc, 0, text + err.decode("ascii", "replace"))
        self.assertIn("0 failure(s)", text)
        self.assertNotIn("FAIL", text)


if __name__ == "__main__":
    wine.main()
