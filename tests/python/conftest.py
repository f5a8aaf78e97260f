import pytest

import _cloth_sdk_core


@pytest.fixture
def core():
    return _cloth_sdk_core
