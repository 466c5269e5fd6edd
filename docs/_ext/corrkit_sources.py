"""Reference texts taken from the sources when the site is built, so that
the site cannot drift from the code:

``.. plugin-help:: SegcorrAnalog``
    the help text a plug-in prints when called with the wrong number of
    arguments, read from its entry profile in ``<folder>/<folder>.cc``;
``.. matlab-help:: corrkit_scaled``
    the help block of a MATLAB/Octave function's ``.m`` file (what
    ``help name`` prints); without a name, that of every ``.m`` file under
    ``matlab/`` (the Octave package's own folder aside);
``.. corrkit-public-api::``
    the API reference of every name the Python package exports;
``.. corrkit-feature-pages::``
    a toctree of those of the listed feature pages that exist;
``.. command-help:: ccg``
    the ``--help`` of the command line tool (or of one subcommand), run
    with the interpreter that builds the site.

The C++ header's XML for Breathe is made here too, by Doxygen, before the
pages are read.
"""

import os
import re
import subprocess
import sys
from pathlib import Path

from docutils import nodes
from docutils.parsers.rst import Directive
from sphinx.errors import ExtensionError

REPO = Path(os.environ.get("CORRKIT_REPO", Path(__file__).resolve().parents[2])).resolve()

_ESCAPES = {"n": "\n", "t": "\t", '"': '"', "\\": "\\", "'": "'"}


def _c_string(literals):
    """The value of adjacent C string literals (the escapes the help texts use)."""
    text = "".join(literals)
    return re.sub(r"\\(.)", lambda m: _ESCAPES[m.group(1)], text)


def plugin_help_text(name):
    """The help text of plug-in `name` (e.g. SegcorrAnalog): the third string
    of its entry profile, k<name>Profile."""
    folder = re.sub(r"(?<!^)([A-Z])", r"_\1", name).lower()
    source = (REPO / folder / f"{folder}.cc").read_text()
    start = source.find(f"k{name}Profile = {{")
    if start < 0:
        raise ExtensionError(f"plugin-help: no entry profile k{name}Profile in {folder}/{folder}.cc")
    # The profile opens with three strings: the name, the entry message and
    # the help text, each one or more adjacent literals, separated by commas.
    strings, literals = [], []
    for match in re.finditer(r'"((?:[^"\\]|\\.)*)"|(,)', source[start:]):
        if match.group(2):
            if literals:
                strings.append(_c_string(literals))
                literals = []
            if len(strings) == 3:
                break
        else:
            literals.append(match.group(1))
    if strings[0] != name or len(strings) < 3:
        raise ExtensionError(f"plugin-help: cannot read the profile of {name}")
    return strings[2].expandtabs(4)


def matlab_help_text(name):
    """The leading comment block of <name>.m under matlab/, as `help name`
    shows it."""
    path = next((REPO / "matlab").rglob(f"{name}.m"))
    lines = path.read_text().splitlines()
    block, started = [], False
    for line in lines:
        stripped = line.strip()
        if stripped.startswith("%"):
            started = True
            block.append(stripped[1:][1:] if stripped[1:2] == " " else stripped[1:])
        elif started:
            break
    if not block:
        raise ExtensionError(f"matlab-help: matlab/{name}.m has no help block")
    return "\n".join(block)


def command_help_text(arguments):
    command = [sys.executable, "-m", "corrkit", *arguments, "--help"]
    done = subprocess.run(command, capture_output=True, text=True, timeout=60,
                          env={"COLUMNS": "88", "PATH": "/usr/bin:/bin",
                               "PYTHONPATH": ":".join(sys.path)})
    if done.returncode != 0:
        raise ExtensionError(f"command-help: {' '.join(command)} failed: {done.stderr}")
    return done.stdout


class _TextDirective(Directive):
    required_arguments = 0
    optional_arguments = 8
    has_content = False

    def text(self):
        raise NotImplementedError

    def run(self):
        text = self.text()
        block = nodes.literal_block(text, text)
        block["language"] = "text"
        return [block]


class PluginHelp(_TextDirective):
    required_arguments = 1

    def text(self):
        return plugin_help_text(self.arguments[0])


class MatlabHelp(Directive):
    """One function's help block, or with no argument every .m file's in
    matlab/, each under a rubric with its name."""
    optional_arguments = 1
    has_content = False

    def run(self):
        names = self.arguments or sorted(p.stem for p in (REPO / "matlab").rglob("*.m")
                                         if "package" not in p.parts)
        result = []
        for name in names:
            text = matlab_help_text(name)
            if not self.arguments:
                result.append(nodes.rubric(name, name, ids=[f"matlab-{name}"]))
            block = nodes.literal_block(text, text)
            block["language"] = "text"
            result.append(block)
        return result


class CommandHelp(_TextDirective):
    def text(self):
        return command_help_text(self.arguments)


class PublicApi(Directive):
    """autodoc entries for every name in ``corrkit.__all__``: classes first,
    then functions, each in alphabetical order, so that a new public name
    is documented (and its docstring checked) as soon as it is exported."""
    has_content = False

    def run(self):
        import inspect

        import corrkit
        names = sorted(corrkit.__all__)
        classes = [n for n in names if inspect.isclass(getattr(corrkit, n))]
        functions = [n for n in names if n not in classes]
        lines = []
        for name in classes:
            lines += [f".. autoclass:: corrkit.{name}", "   :members:", ""]
        for name in functions:
            lines += [f".. autofunction:: corrkit.{name}", ""]
        source = self.state_machine.get_source_and_line(self.lineno)[0]
        self.state_machine.insert_input(lines, source)
        return []


class FeaturePages(Directive):
    """A toctree of the feature pages that exist among those listed in the
    content, in that order: each feature's own page (written with the
    feature) joins the site as soon as it is in the tree."""
    has_content = True
    option_spec = {"caption": str}

    def run(self):
        env = self.state.document.settings.env
        here = Path(env.doc2path(env.docname)).parent
        names = [line.strip() for line in self.content if line.strip()]
        present = [name for name in names if (here / f"{name}.rst").exists()]
        if not present:
            return []
        lines = [".. toctree::", "   :maxdepth: 2"]
        if "caption" in self.options:
            lines.append(f"   :caption: {self.options['caption']}")
        lines += [""] + [f"   {name}" for name in present] + [""]
        source = self.state_machine.get_source_and_line(self.lineno)[0]
        self.state_machine.insert_input(lines, source)
        return []


def _literal_bars(app, what, name, obj, options, lines):
    """Docstrings are written for help() as much as for this site: a bar in
    them is an absolute value or a band (|d|, |x - m|), never a
    reStructuredText substitution, so it is escaped outside inline
    literals."""
    for i, line in enumerate(lines):
        parts = line.split("``")
        lines[i] = "``".join(part if k % 2 else part.replace("|", "\\|")
                             for k, part in enumerate(parts))


def _run_doxygen(app):
    """Doxygen XML of the public headers, for Breathe."""
    xml = Path(app.config.breathe_projects["corrkit"])
    out = xml.parent
    out.mkdir(parents=True, exist_ok=True)
    doxyfile = out / "Doxyfile"
    doxyfile.write_text("\n".join([
        f'INPUT = "{REPO / "include" / "corrkit"}"', "FILE_PATTERNS = *.h",
        f'OUTPUT_DIRECTORY = "{out}"',
        f'STRIP_FROM_PATH = "{REPO / "include"}"',
        "GENERATE_XML = YES", "GENERATE_HTML = NO", "GENERATE_LATEX = NO",
        "XML_PROGRAMLISTING = NO", "EXTRACT_ALL = YES", "QUIET = YES",
        "WARN_IF_UNDOCUMENTED = NO", "JAVADOC_AUTOBRIEF = NO", "CASE_SENSE_NAMES = YES",
        "ENABLE_PREPROCESSING = YES", "MACRO_EXPANSION = NO",
        "",
    ]))
    done = subprocess.run(["doxygen", str(doxyfile)], capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        raise ExtensionError(f"doxygen failed: {done.stderr}")


def setup(app):
    app.add_directive("plugin-help", PluginHelp)
    app.add_directive("matlab-help", MatlabHelp)
    app.add_directive("command-help", CommandHelp)
    app.add_directive("corrkit-public-api", PublicApi)
    app.add_directive("corrkit-feature-pages", FeaturePages)
    app.connect("builder-inited", _run_doxygen)
    app.connect("autodoc-process-docstring", _literal_bars)
    return {"parallel_read_safe": True, "parallel_write_safe": True}
