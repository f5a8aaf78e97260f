"""bench/results/latest.json: each benchmark merges its figures under a key of its own."""
import json
import os


def merge_into(path, key, figures, entry):
    """Adds or replaces `key` in the JSON object at path with `figures`, other keys untouched.

    `entry` is the text of figures' object between its braces, laid out as the benchmark
    likes. The key is kept last and appended to the text as it is, so that every other line
    keeps its bytes; anything else is written out afresh.
    """
    try:
        with open(path) as f:
            text = f.read()
    except FileNotFoundError:
        text = "{}"
    data = json.loads(text)
    if not isinstance(data, dict):
        raise SystemExit(f"{path}: not a JSON object")
    expected = dict(data)
    expected[key] = figures
    marker = f',\n"{key}": '
    if key not in data:
        body = text.rstrip()[:-1].rstrip()
    elif list(data)[-1] == key and marker in text:
        body = text[:text.rfind(marker)]
    else:
        body = None
    merged = None if body is None else f"{body}{marker}{{{entry}}}\n}}\n"
    try:
        if merged is None or json.loads(merged) != expected:
            merged = None
    except json.JSONDecodeError:
        merged = None
    if merged is None:
        merged = json.dumps(expected, indent=1) + "\n"
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w") as f:
        f.write(merged)
