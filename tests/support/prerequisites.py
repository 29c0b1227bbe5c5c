"""Tests that need packages outside the build (a browser, official schemas).

Without them a test is skipped with the reason and the way to install them
(status 77, which CTest reports as skipped), so that a plain ctest on a
machine without them says what it did not check instead of failing. With
CORVELD_REQUIRE_ALL_TESTS set (run-tests.sh sets it) the same absence fails:
a full run cannot pass without checking everything.
"""
import os
import sys

SKIP = 77


def absent(what, install):
    """Ends the test: skipped, or failed when every test is required."""
    required = bool(os.environ.get("CORVELD_REQUIRE_ALL_TESTS"))
    print(f"{'FAIL' if required else 'SKIP'}: {what}; {install}", flush=True)
    sys.exit(1 if required else SKIP)
