#!/usr/bin/env python3
"""Turns the audit page into C++: the text before and after its data.

    html_embed.py PAGE.html OUT.h

The page's one inline style and one inline script are allowed by their
SHA-256 in its Content-Security-Policy, which is filled in here so that
the policy always names the code the page carries.
"""
import base64
import hashlib
import re
import sys

PAGE, OUT = sys.argv[1:3]
DELIMITER = "corveld_page"


def csp_hash(code):
    digest = hashlib.sha256(code.encode("utf-8")).digest()
    return "'sha256-" + base64.b64encode(digest).decode("ascii") + "'"


def only(pattern, text, what):
    found = re.findall(pattern, text, re.S)
    if len(found) != 1:
        sys.exit(f"html_embed.py: {PAGE} must hold exactly one {what}")
    return found[0]


with open(PAGE, encoding="utf-8") as f:
    page = f.read()
style = only(r"<style>(.*?)</style>", page, "<style>")
script = only(r"<script>(.*?)</script>", page, "<script> without attributes")
page = page.replace("@STYLE_HASH@", csp_hash(style)).replace("@SCRIPT_HASH@", csp_hash(script))
head, marker, tail = page.partition("<!--DATA-->\n")
if not marker or ")" + DELIMITER + '"' in page:
    sys.exit(f"html_embed.py: {PAGE} needs one <!--DATA--> line and no raw-string delimiter")

with open(OUT, "w", encoding="utf-8") as f:
    f.write("// Written by html_embed.py from html_page.html; edit the page, not this.\n")
    f.write("#pragma once\n\n#include <string_view>\n\nnamespace corveld::html_page {\n\n")
    f.write(f'inline constexpr std::string_view kHead = R"{DELIMITER}({head}){DELIMITER}";\n\n')
    f.write(f'inline constexpr std::string_view kTail = R"{DELIMITER}({tail}){DELIMITER}";\n\n')
    f.write("}  // namespace corveld::html_page\n")
