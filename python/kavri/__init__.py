"""Kavri's Python side: helpers over the native module `_cloth_sdk_core`.

- `kavri.scenes`: what a loaded scene needs before it runs (gravity, wind, pins);
- `kavri.pictures`: pictures of runs, drawn without a display;
- `kavri.sweep`: parameter sweeps on Dask (`python -m kavri.sweep SWEEP.json`).

Each is imported on its own, so that `import kavri` stays cheap.
"""
