"""Lets the examples run from a checkout after `make`, as well as after `pip install`: when
no kavri package is installed, the one the build put in the checkout's build/python is used."""
import importlib.util
import os
import sys

if importlib.util.find_spec("kavri") is None:
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                    "build", "python"))
