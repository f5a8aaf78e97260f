"""Kavri's Python side: helpers over the native module `_cloth_sdk_core`.

- `kavri.scenes`: what a loaded scene needs before it runs (gravity, wind, pins);
- `kavri.attachments`: pinned particles that follow a collider (a pin setting's attach_to);
- `kavri.pictures`: pictures of runs, drawn without a display;
- `kavri.cache`: a world's cloths as an Alembic cache on a shot's clock, for 3-D packages;
- `kavri.sweep`: parameter sweeps on Dask (`python -m kavri.sweep SWEEP.json`);
- `kavri.read_alembic`: animated meshes read from Alembic archives (`AnimatedMesh`).

Each helper module is imported on its own, so that `import kavri` stays cheap.
"""
from ._alembic import AnimatedMesh, read_alembic

__all__ = ["AnimatedMesh", "read_alembic"]
