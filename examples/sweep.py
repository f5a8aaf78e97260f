#!/usr/bin/env python3
"""`python -m kavri.sweep` from a checkout after `make`; its options: `--help`."""
import runpy

import kavri_checkout  # noqa: F401  (before anything of kavri)

runpy.run_module("kavri.sweep", run_name="__main__", alter_sys=True)
