#!/usr/bin/env python3
"""The documents and the shell completions agree with the program, in both
directions; the completions complete words as the shells would.

    documents_test.py CORVELD MAN_PAGE README BASH_COMPLETION ZSH_COMPLETION

The program's own words are its tables as it states them: the options of
--help, the formats and finding kinds its refusals list (a format's versions
as --format NAME@0 lists them), the keywords of --help's parameter text and
what --help says --quiet keeps. The manual page, the README, --help and both
shell completions must name each of them and nothing else of the kind: a new
option, format or finding kind fails here until each document has it, and a
document naming one the program lacks fails too. Formats are the exception
twice over: the README's bullet names them by example (only what it names
must exist), and the completions ask the program for them, so that a new
format needs only the manual page's words.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

CORVELD, MAN, README, BASH, ZSH = sys.argv[1:6]
del sys.argv[1:6]

# A word of a document that may be a format, a finding kind or a keyword.
FORMAT_WORD = re.compile(r"^[a-z][a-z0-9_]*(@[0-9.]+)?$")
KIND_WORD = re.compile(r"^[a-z][a-z_]*$")
OPTION = re.compile(r"(?<![\w/-])(--[a-z][a-z-]*|-[A-Za-z](?![\w-])|/OUT)")


def run(*args):
    return subprocess.run([CORVELD, *args], capture_output=True, text=True, check=False)


def listed_after(text, marker):
    """The words of the list in parentheses that ends the line holding marker:
    "... (a, b or c)"."""
    line = next((l for l in text.splitlines() if marker in l), None)
    if line is None:
        raise AssertionError(f"no line with {marker!r} in {text!r}")
    inner = re.search(r"\(([^()]*)\)\s*$", line)
    if inner is None:
        raise AssertionError(f"no list in parentheses at the end of {line!r}")
    return [w for w in re.split(r",\s*|\s+or\s+", inner.group(1)) if w]


def still_told(text):
    """What a text says --quiet keeps: the items before "are still told"."""
    flat = " ".join(text.split())
    found = re.search(r"([^.;]*) are still told", flat)
    if found is None:
        return None
    items = re.split(r",\s*|\s+and\s+", found.group(1).strip())
    return {item[0].lower() + item[1:] for item in items if item}


def any_means(text):
    """The kinds that a text says --fail-on any stands for."""
    found = re.search(r"any\b\W*\(=?\s*`?([a-z_]+(?:,\s*[a-z_]+)+)", " ".join(text.split()))
    return None if found is None else {k.strip() for k in found.group(1).split(",")}


class Program:
    """What the program itself says it has."""

    help = run("--help").stdout
    options = set()
    for line in help.splitlines():
        row = re.match(r"^  (?:(-[A-Za-z]), )?(--[a-z][a-z-]*|/OUT)\b", line)
        if row:
            options.update(w for w in row.groups() if w)
    long_options = {o for o in options if o.startswith("--") or o == "/OUT"}
    # The options whose row names a value after them (--jobs N).
    valued = set()
    for line in help.splitlines():
        row = re.match(r"^  (?:(-[A-Za-z]), )?(--[a-z][a-z-]*) [A-Z$]", line)
        if row:
            valued.update(w for w in row.groups() if w)

    formats = listed_after(run("--format", "-unknown-", "x").stderr, "--format")
    versions = {}
    for name in formats:
        refusal = run("--format", name + "@0", "x").stderr
        versions[name] = ([] if "has no versions" in refusal
                          else listed_after(refusal.replace("versions: ", ""), "--format"))
    # A format is named alone; a version other than its first needs naming too.
    formats_required = set(formats) | {f"{n}@{v}" for n, vs in versions.items() for v in vs[1:]}
    formats_allowed = set(formats) | {f"{n}@{v}" for n, vs in versions.items() for v in vs}

    kinds = set(listed_after(run("--fail-on", "-unknown-", "x").stderr, "--fail-on"))

    parameters = help[help.index("Parameter text:"):help.index("Exit status:")]
    keywords = set(re.findall(r"^  ([A-Z]+)\b", parameters, re.M))

    @staticmethod
    def help_row(option):
        """The lines of an option's row of --help."""
        lines = Program.help.splitlines()
        start = next(i for i, l in enumerate(lines) if re.match(rf"^  (-\w, )?{option}\b", l))
        end = next(i for i in range(start + 1, len(lines))
                   if re.match(r"^  [-/]", lines[i]) or not lines[i].strip())
        return "\n".join(lines[start:end])


class ManPage:
    """The manual page's source, "\\-" read as "-" and font changes dropped."""

    with open(MAN) as f:
        source = re.sub(r"\\f[BIRP]", "", f.read().replace("\\-", "-"))
    sections = {}
    for part in re.split(r"^\.SH ", source, flags=re.M)[1:]:
        title, _, body = part.partition("\n")
        sections[title.strip().strip('"')] = body

    @staticmethod
    def paragraphs(section):
        """The .TP paragraphs of a section: (head line, body)."""
        out = []
        for part in re.split(r"^\.TP\n", ManPage.sections[section], flags=re.M)[1:]:
            head, _, body = part.partition("\n")
            out.append((head, body))
        return out

    @staticmethod
    def option_paragraph(option):
        for head, body in ManPage.paragraphs("OPTIONS"):
            if option in OPTION.findall(head):
                return body
        raise AssertionError(f"the manual page has no paragraph of {option}")

    @staticmethod
    def bold_words(text):
        """The words set in bold (.B, .BR, .RB, .BI lines) of a text."""
        words = []
        for line in text.splitlines():
            if re.match(r"^\.(B|BR|RB|BI) ", line):
                words += [w.strip('"') for w in line.split()[1:]]
        return words

    @staticmethod
    def plain_text(text):
        return "\n".join(l for l in text.splitlines() if not l.startswith("."))


class Readme:
    with open(README) as f:
        text = f.read()
    synopsis = re.search(r"^```\n(corveld \[.*?)^```", text, re.M | re.S).group(1)

    @staticmethod
    def bullet(start):
        line = next((l for l in Readme.text.splitlines() if l.startswith(start)), None)
        if line is None:
            raise AssertionError(f"the README has no bullet starting {start!r}")
        return line

    @staticmethod
    def code_words(text):
        return re.findall(r"`([^`]+)`", text)


# The environment of a shell that completes: the program under test is the
# corveld it finds, as an installed one would be.
PROGRAM_ON_PATH = dict(os.environ, PATH=os.path.dirname(os.path.abspath(CORVELD)) + os.pathsep
                       + os.environ.get("PATH", ""))


def complete_bash(line, cwd=None):
    """What the bash completion offers for a line typed, as bash calls it (the
    words split at = and @, two of bash's break characters)."""
    script = r'''
        source "$1"
        COMP_LINE=$2 COMP_POINT=${#2}
        split=${2//=/ = }
        read -ra COMP_WORDS <<<"${split//@/ @ }"
        [[ $2 == *" " || $2 == *= || $2 == *@ ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _corveld corveld
        printf "%s\n" "${COMPREPLY[@]}"
    '''
    out = subprocess.run(["bash", "-c", script, "sh", os.path.abspath(BASH), line],
                         capture_output=True, text=True, check=True, cwd=cwd,
                         env=PROGRAM_ON_PATH).stdout
    return {w for w in out.split("\n") if w}


class Zsh:
    with open(ZSH) as f:
        text = f.read()
    arguments = text[text.index("_arguments"):text.index("&& return 0")]
    options = set(re.findall(r"(?:^|[{,'*)])(--?[A-Za-z][a-z-]*)(?=[=+\[,}'])", arguments, re.M))

    @staticmethod
    def offered(state):
        """The words that the compadd calls of a state offer."""
        block = re.search(rf"^\s*{state}\)\n(.*?);;", Zsh.text, re.M | re.S)
        if block is None:
            raise AssertionError(f"the zsh completion has no state {state}")
        return {w for line in re.findall(r"compadd\b.*?\s--\s(.*)$", block.group(1), re.M)
                for w in line.split()}

    @staticmethod
    def formats():
        """The formats the format state offers: the words of the completion's
        _corveld_formats, run in zsh with the program under test on the path."""
        block = re.search(r"^\s*format\)\n(.*?);;", Zsh.text, re.M | re.S)
        if block is None or "compadd" not in block.group(1) or \
                "$(_corveld_formats $program)" not in block.group(1):
            raise AssertionError("the zsh completion's format state offers no _corveld_formats")
        function = re.search(r"^_corveld_formats\(\) \{\n.*?^\}\n", Zsh.text, re.M | re.S)
        if function is None:
            raise AssertionError("the zsh completion has no _corveld_formats")
        out = subprocess.run(["zsh", "-f", "-c", function.group(0) + "_corveld_formats corveld"],
                             capture_output=True, text=True, check=True,
                             env=PROGRAM_ON_PATH).stdout
        return set(out.split())


class BothWays(unittest.TestCase):
    def agree(self, document, named, required, allowed=None, what="names"):
        """A document names every required word and none outside allowed."""
        allowed = required if allowed is None else allowed
        with self.subTest(document=document):
            self.assertEqual(
                {"the program has, the document does not name": sorted(required - set(named)),
                 "the document names, the program has not": sorted(set(named) - allowed)},
                {"the program has, the document does not name": [],
                 "the document names, the program has not": []},
                f"{what} of {document}")

    def test_the_programs_words_are_read(self):
        # Guards against a reading that finds nothing and so compares nothing.
        self.assertTrue({"--format", "--fail-on", "--quiet", "/OUT", "-h"} <= Program.options)
        self.assertIn("jsonl", Program.formats)
        self.assertIn("missing", Program.kinds)
        self.assertIn("SHOWMISSING", Program.keywords)

    def test_options(self):
        every = Program.options
        self.agree("the manual page's OPTIONS",
                   [o for head, _ in ManPage.paragraphs("OPTIONS") for o in OPTION.findall(head)],
                   every, what="options")
        self.agree("the manual page's SYNOPSIS", OPTION.findall(ManPage.sections["SYNOPSIS"]),
                   Program.long_options, every, "options")
        self.agree("the README's synopsis", OPTION.findall(Readme.synopsis),
                   Program.long_options, every, "options")
        usage = Program.help[:Program.help.index("\n\n")]
        self.agree("--help's usage", OPTION.findall(usage), Program.long_options, every, "options")
        self.agree("the bash completion", complete_bash("corveld -") | complete_bash("corveld /"),
                   every, what="options")
        self.agree("the zsh completion", Zsh.options | (Zsh.offered("params") & {"/OUT"}),
                   every, what="options")

    def test_formats(self):
        required, allowed = Program.formats_required, Program.formats_allowed
        self.agree("the manual page's --format",
                   [w for w in ManPage.bold_words(ManPage.option_paragraph("--format"))
                    if FORMAT_WORD.match(w)], required, allowed, "formats")
        # The README's bullet shows the formats by example: each it names must
        # exist, and a new format needs no word there (the manual page, --help
        # and the completions name every one).
        self.agree("the README's --format",
                   [w for w in Readme.code_words(Readme.bullet("- `--format FORMAT"))
                    if FORMAT_WORD.match(w)], set(), allowed, "formats")
        row = Program.help_row("--format")
        self.agree("--help's --format",
                   [w for w in allowed if re.search(rf"(?<![\w@-]){re.escape(w)}(?![\w@])", row)]
                   + re.findall(r"\b[a-z]+@[0-9.]+\b", row), required, allowed, "formats")
        self.agree("the bash completion", complete_bash("corveld --format "), required, allowed,
                   "formats")
        if shutil.which("zsh") is None:
            self.skipTest("zsh is not installed")
        self.agree("the zsh completion", Zsh.formats(), required, allowed, "formats")

    def test_finding_kinds(self):
        kinds = Program.kinds
        man = ManPage.option_paragraph("--fail-on")
        self.agree("the manual page's --fail-on",
                   [w for w in ManPage.bold_words(man) if KIND_WORD.match(w)], kinds,
                   what="finding kinds")
        readme = Readme.bullet("- `--fail-on KINDS`").split(": ", 1)[0]
        self.agree("the README's --fail-on",
                   [w for w in Readme.code_words(readme) if KIND_WORD.match(w)], kinds,
                   what="finding kinds")
        row = Program.help_row("--fail-on")
        self.agree("--help's --fail-on",
                   [k for k in kinds if re.search(rf"(?<![\w-]){k}(?![\w-])", row)], kinds,
                   what="finding kinds")
        self.agree("the bash completion", complete_bash("corveld --fail-on "), kinds,
                   what="finding kinds")
        self.agree("the zsh completion", Zsh.offered("kinds"), kinds, what="finding kinds")
        # What "any" stands for, said alike everywhere, in kinds there are.
        meanings = {"--help": any_means(row), "the manual page": any_means(man),
                    "the README": any_means(readme)}
        for document, meaning in meanings.items():
            with self.subTest(document=document):
                self.assertIsNotNone(meaning, f"{document} does not say what any stands for")
                self.assertEqual(meaning, meanings["--help"])
                self.assertLessEqual(meaning, kinds - {"any"})

    def test_keywords(self):
        keywords = Program.keywords
        self.agree("the manual page's PARAMETERS",
                   [w for head, _ in ManPage.paragraphs("PARAMETERS")
                    for w in re.findall(r"^\.\w+ ([A-Z]+)\b", head)], keywords, what="keywords")
        self.agree("the manual page's SYNOPSIS",
                   re.findall(r",([A-Z]+)\b", ManPage.sections["SYNOPSIS"]), keywords,
                   what="keywords")
        self.agree("the README's synopsis", re.findall(r",([A-Z]+)\b", Readme.synopsis), keywords,
                   what="keywords")
        self.agree("the bash completion", complete_bash("corveld '$*.*.*' "), keywords,
                   what="keywords")
        self.agree("the zsh completion", Zsh.offered("params") - {"/OUT"}, keywords,
                   what="keywords")

    def test_what_quiet_keeps(self):
        kept = still_told(Program.help_row("--quiet"))
        self.assertTrue(kept, "--help does not say what --quiet keeps")
        for document, text in {
                "the manual page": ManPage.plain_text(ManPage.option_paragraph("--quiet")),
                "the README": Readme.bullet("- `--quiet`")}.items():
            with self.subTest(document=document):
                self.assertEqual(still_told(text), kept)

    def test_help_names_the_schema_of_this_program(self):
        row = Program.help_row("--format")
        path = re.search(r"schema:\s*(\S+)", row).group(1)
        with open(path) as shown, open(os.path.join(os.path.dirname(MAN),
                                                    "report.schema.json")) as source:
            self.assertEqual(shown.read(), source.read(), path)

    def test_manual_page_lints_clean(self):
        if shutil.which("groff") is None:
            self.skipTest("groff is not installed")
        lint = subprocess.run(["groff", "-man", "-ww", "-z", MAN], capture_output=True, text=True,
                              check=False)
        self.assertEqual(lint.stderr, "")


class Completion(unittest.TestCase):
    def test_bash_completes_words_as_typed(self):
        # The line typed, and what bash puts in place of the word's part after
        # its last break character.
        cases = {
            "corveld --pro": "--progress",
            "corveld --progress ": "always auto never",
            "corveld --progress=al": "always",
            "corveld --format j": "jsonl",
            "corveld --format=cs": "csv",
            "corveld --format=c": "csv cyclonedx cyclonedx@1.5",
            "corveld --format cyclonedx@": "1.5",
            "corveld --format h": "html",
            "corveld --format jsonl=ol": "old.jsonl",
            "corveld --format=csv=ol": "old.jsonl",
            "corveld --fail-on missing,rem": "missing,remote missing,remote_absent",
            "corveld --fail-on missing,e": "missing,empty missing,error",
            "corveld --fail-on miss": "missing missing_dll",
            "corveld --system images/": "images/one images/two",
            "corveld --system=images/t": "images/two",
            "corveld --compare ol": "old.jsonl",
            "corveld --jobs ": "",
            "corveld '$system.sy": "",
            "corveld '$*.*.*' --inf": "--infer-codes",
            # Keywords in any case after the template, never before it.
            "corveld '$*.*.*' ": "LIB SHOWALL SHOWMISSING",
            "corveld '$*.*.*' showm": "SHOWMISSING",
            "corveld '$*.*.*' ,sh": ",SHOWALL ,SHOWMISSING",
            "corveld --system images/one x l": "LIB",
            "corveld --system images/one ": "",
            "corveld ": "",
            "corveld /": "/OUT",
            "corveld '/OUT $DATA.RPT.LOG/' ": "",
            "corveld /OUT $DATA.RPT.LOG/ '$*.*.*' s": "SHOWALL SHOWMISSING",
        }
        with tempfile.TemporaryDirectory() as tmp:
            os.makedirs(os.path.join(tmp, "images/one"))
            os.makedirs(os.path.join(tmp, "images/two"))
            for name in ("old.jsonl", "images/notes"):
                open(os.path.join(tmp, name), "w").close()
            for line, expected in cases.items():
                with self.subTest(line=line):
                    self.assertEqual(" ".join(sorted(complete_bash(line, tmp))), expected)

    def test_bash_knows_which_options_take_a_value(self):
        # The word after such an option is its value, not the template: no
        # keywords are offered after it; after any other option they are.
        self.assertIn("--system", Program.valued)
        for option in sorted(Program.options - {"/OUT"}):
            with self.subTest(option=option):
                offered = complete_bash(f"corveld {option} v ")
                self.assertEqual(offered, set() if option in Program.valued else Program.keywords)

    def test_zsh_reads_its_completion(self):
        if shutil.which("zsh") is None:
            self.skipTest("zsh is not installed")
        check = subprocess.run(["zsh", "-n", ZSH], capture_output=True, text=True, check=False)
        self.assertEqual((check.returncode, check.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
