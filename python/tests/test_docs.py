"""help() is the manual: every public function documents its parameters,
returns and errors, and the examples in the docstrings run as shown."""

import doctest
import inspect

import pytest

import corrkit
from corrkit import _api, _plot, _plugins


@pytest.mark.parametrize("name", corrkit.__all__)
def test_public_functions_have_numpy_style_docstrings_and_hints(name):
    member = getattr(corrkit, name)
    if not inspect.isfunction(member):
        return
    doc = inspect.getdoc(member) or ""
    for section in ("Parameters\n----------", "Returns\n-------"):
        assert section in doc, (name, section)
    signature = inspect.signature(member)
    assert signature.return_annotation is not inspect.Signature.empty, name
    for parameter in signature.parameters.values():
        if parameter.kind not in (parameter.VAR_KEYWORD, parameter.VAR_POSITIONAL):
            assert parameter.name in doc, (name, parameter.name)


@pytest.mark.parametrize("module", [_plugins, _api, _plot], ids=lambda m: m.__name__)
def test_docstring_examples_run(module):
    failures, tried = doctest.testmod(module, optionflags=doctest.ELLIPSIS, report=True)
    assert tried > 0 and failures == 0


@pytest.mark.parametrize("name", _plugins.__all__)
def test_plugin_docstring_quotes_its_own_refusal(name):
    # The Raises section quotes the message this plug-in gives for a complex
    # first vector, not another plug-in's.
    import re

    import numpy as np

    function = getattr(corrkit, name)
    scalars = (1, 1, 10) if name.startswith("segcorr") else (1, 10)
    with pytest.raises(TypeError) as refusal:
        function(*scalars, np.ones(3) * 1j, np.ones(3))
    quoted = re.search(r'e\.g\. ``"(.*?)"``', inspect.getdoc(function), re.S).group(1)
    assert " ".join(quoted.split()) == str(refusal.value)
