"""``python -m corrkit``: the corrkit command line."""

from ._cli import main

raise SystemExit(main())
