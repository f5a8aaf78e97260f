"""Parameter sweeps: one scene run many times with other values, on Dask.

Run as `python -m kavri.sweep SWEEP.json [options]` (see `--help`). The modules: plan (the
sweep file and each run's scene), task (one run, in whichever process runs it), cluster
(where runs run), folder (what a sweep writes and finds), progress (what it shows).
"""
