# The tests folder holds the unit tests of the app; run them with `ostrel-cli test`.
# See https://docs.ostrel.io/docs/guides/testing/unit-tests/ for more information.
import unittest

from ostrel import Color

from app import get_color


class TestGetColor(unittest.TestCase):

    def test_valid_value(self):
        self.assertEqual(get_color(50), Color(128, 20, 127))

    def test_invalid_value(self):
        with self.assertRaises(ValueError):
            get_color(101)
