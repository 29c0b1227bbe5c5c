#!/usr/bin/env python3
"""Renders the graph of real runs with Graphviz and checks the whole-document
formats' files.

    check_graph.py CORVELD SAMPLE_SYSTEM MKBENCH WORK_DIR

`dot -Tsvg` (Debian's graphviz) renders the graph of the sample system and of
an image of about 10,000 programs without a word on standard error, with one
cluster per library the programs bind (as the JSON Lines report of the same
run gives them); the sample's SVG is left in WORK_DIR. A FILE that cannot be
created is one message and status 2, and nothing is scanned.
"""
import json
import os
import re
import subprocess
import sys
import unittest

CORVELD, SAMPLE, MKBENCH, WORK = sys.argv[1:5]
del sys.argv[1:5]
os.makedirs(WORK, exist_ok=True)

TEN_THOUSAND = ["--volumes", "3", "--subvolumes", "100", "--files", "100", "--zyq", "20",
                "--libraries", "400", "--library-subvolumes", "200", "--seed", "1"]


def graph_of(image, name):
    """The SVG of a run's graph and the libraries its JSON Lines report names."""
    graph = os.path.join(WORK, name + ".dot")
    lines = os.path.join(WORK, name + ".jsonl")
    subprocess.run([CORVELD, "--system", image, "--format", "dot=" + graph,
                    "--format", "jsonl=" + lines, "$*.*.*"], check=True, capture_output=True)
    with open(lines) as f:
        records = [json.loads(line) for line in f]
    libraries = {r["library"] for r in records if r["type"] == "program" and r["library"]}
    svg = os.path.join(WORK, name + ".svg")
    rendered = subprocess.run(["dot", "-Tsvg", graph, "-o", svg], capture_output=True, text=True)
    return rendered, svg, libraries


class Graph(unittest.TestCase):
    def check_renders(self, image, name):
        rendered, svg, libraries = graph_of(image, name)
        self.assertEqual(rendered.returncode, 0, rendered.stderr)
        self.assertEqual(rendered.stderr, "")
        with open(svg, encoding="utf-8") as f:
            text = f.read()
        self.assertEqual(len(re.findall(r'<g id="clust\d+" class="cluster library ', text)),
                         len(libraries))
        return text

    def test_sample_system(self):
        text = self.check_renders(SAMPLE, "sample-graph")
        self.assertIn("\\DEMO.$ZRN1.LIB.GONE800", text)
        self.assertIn("✗ missing", text)

    def test_ten_thousand_programs(self):
        image = os.path.join(WORK, "image-10k")
        if not os.path.isdir(image):
            subprocess.run([MKBENCH, *TEN_THOUSAND, image], check=True, capture_output=True)
        self.check_renders(image, "graph-10k")


class Files(unittest.TestCase):
    def test_a_file_that_cannot_be_created_stops_before_the_scan(self):
        for output in ["html=/nonexistent/page.html", "dot=/nonexistent/graph.dot"]:
            run = subprocess.run([CORVELD, "--system", SAMPLE, "--format", output,
                                  "--format", "text", "$*.*.*"], capture_output=True, text=True)
            self.assertEqual(run.returncode, 2, output)
            self.assertEqual(run.stdout, "", output)
            self.assertEqual(len(run.stderr.splitlines()), 1, run.stderr)
            self.assertIn("cannot create /nonexistent/", run.stderr)

    def test_html_needs_a_file(self):
        run = subprocess.run([CORVELD, "--system", SAMPLE, "--format", "html", "$*.*.*"],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 2)
        self.assertIn("--format html=FILE", run.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
