"""Lets the examples run from a checkout after `make`, as well as after `pip install`, from
any folder: when no kavri package is installed, the one the build put in the checkout's
build/python is used, and the data the checkout ships is found there."""
import importlib.util
import os
import sys

CHECKOUT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir))

if importlib.util.find_spec("kavri") is None:
    sys.path.insert(0, os.path.join(CHECKOUT, "build", "python"))


def find_shipped(path, outputs):
    """Scene files name their meshes, materials and archives relative to the working folder,
    and the checkout's scenes name them from the checkout. A scene of the checkout (as given,
    or a path under it not found from here) is therefore read with the work moved there;
    `outputs` (paths the caller writes, or None) are made absolute first so that they stay
    where the caller meant. Returns the scene's path and the outputs to use."""
    where = os.path.realpath(path if os.path.exists(path) else os.path.join(CHECKOUT, path))
    checkout = os.path.realpath(CHECKOUT)
    if os.path.commonpath([where, checkout]) != checkout or os.path.realpath(".") == checkout:
        return path, outputs
    absolute = [None if output is None else os.path.abspath(output) for output in outputs]
    os.chdir(checkout)
    return where, absolute
