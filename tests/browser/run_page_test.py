#!/usr/bin/env python3
"""Runs the audit page's tests (node --test on this folder) when what they
drive is installed: Node, Debian's Chromium and the pinned playwright-core in
node_modules; else skips saying which is missing.

    run_page_test.py   (with CORVELD, SAMPLE and OUT in the environment)
"""
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "support"))
from prerequisites import absent  # noqa: E402

INSTALL = "run scripts/install-deps.sh, then ./run-tests.sh (it installs playwright-core)"
CHROMIUM = "/usr/bin/chromium"  # the executable page.test.mjs launches

node = shutil.which("node")
if node is None:
    absent("node is not installed", INSTALL)
if shutil.which("pdftotext") is None:
    absent("pdftotext (poppler-utils) is not installed", INSTALL)
if not os.access(CHROMIUM, os.X_OK):
    absent(f"Chromium is not installed ({CHROMIUM})", INSTALL)
if not os.path.isdir(os.path.join(HERE, "node_modules", "playwright-core")):
    absent("the npm package playwright-core is not in tests/browser/node_modules", INSTALL)
os.chdir(HERE)
os.execv(node, [node, "--test", HERE])
