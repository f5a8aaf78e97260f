import _cloth_sdk_core


def test_module_docstring():
    assert _cloth_sdk_core.__doc__ == "Kavri: Professional XPBD Simulation Engine"
