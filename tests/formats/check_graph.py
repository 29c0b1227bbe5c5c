#!/usr/bin/env python3
"""Renders the graph of real runs with Graphviz and checks the whole-document
formats' files.

    check_graph.py CORVELD SAMPLE_SYSTEM MKBENCH WORK_DIR

`dot -Tsvg` (Debian's graphviz) renders the graph of the sample system and of
an image of about 10,000 programs without a word on standard error: the
sample's with one cluster per library the report lists (as the JSON Lines
summary of the same run gives them), the larger one as a summary of readable
proportions; in both the problems are drawn above what is present. The
sample's SVG is left in WORK_DIR. A FILE that cannot be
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
    libraries = {l["name"]: l["status"] for l in records[-1]["libraries"]}
    svg = os.path.join(WORK, name + ".svg")
    rendered = subprocess.run(["dot", "-Tsvg", graph, "-o", svg], capture_output=True, text=True)
    return rendered, svg, libraries


def cluster_tops(svg, kind):
    """The top edge (SVG y, growing downwards) of each cluster, by status."""
    tops = {}
    for m in re.finditer(r'<g id="clust\d+" class="cluster ' + kind +
                         r' ([a-z ]+)">.*?<polygon[^>]*points="([^"]*)"', svg, re.S):
        y = min(float(point.split(",")[1]) for point in m.group(2).split())
        tops.setdefault(m.group(1), []).append(y)
    return tops


def size_of(svg):
    m = re.search(r'<svg width="(\d+)pt" height="(\d+)pt"', svg)
    return int(m.group(1)), int(m.group(2))


class Graph(unittest.TestCase):
    def check_renders(self, image, name):
        rendered, svg, libraries = graph_of(image, name)
        self.assertEqual(rendered.returncode, 0, rendered.stderr)
        self.assertEqual(rendered.stderr, "")
        with open(svg, encoding="utf-8") as f:
            return f.read(), libraries

    def test_sample_system(self):
        text, libraries = self.check_renders(SAMPLE, "sample-graph")
        self.assertIn("\\DEMO.$ZRN1.LIB.GONE800", text)
        # A cluster per library the report lists, the missing ones drawn
        # above every present one.
        tops = cluster_tops(text, "library")
        self.assertEqual(sum(len(t) for t in tops.values()), len(libraries))
        self.assertLess(max(tops["missing"]), min(tops["present"]))
        self.assertLess(max(tops["remote"]), min(tops["present"]))

    def test_ten_thousand_programs(self):
        image = os.path.join(WORK, "image-10k")
        if not os.path.isdir(image):
            subprocess.run([MKBENCH, *TEN_THOUSAND, image], check=True, capture_output=True)
        text, libraries = self.check_renders(image, "graph-10k")
        # Summarised: every problem library named, the kinds' clusters from
        # missing on top down to present, a picture of readable proportions.
        for name, status in libraries.items():
            if status != "bound":
                self.assertIn(name, text)
        tops = cluster_tops(text, "kind")
        order = [tops[kind][0] for kind in ("missing", "remote", "unreadable", "no library",
                                            "present")]
        self.assertEqual(order, sorted(order))
        width, height = size_of(text)
        self.assertLess(max(width, height), 4 * min(width, height), (width, height))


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
