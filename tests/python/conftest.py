import os

# Idle OpenMP workers sleep instead of spinning: on a busy machine (ctest runs many suites at
# once) spinning workers starve the ones doing the work and a frame takes seconds. Set before
# the module (and with it the OpenMP runtime) is loaded.
os.environ.setdefault("OMP_WAIT_POLICY", "passive")

import pytest  # noqa: E402

import _cloth_sdk_core  # noqa: E402


@pytest.fixture
def core():
    return _cloth_sdk_core
