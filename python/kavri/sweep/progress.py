"""A sweep's progress on standard error: runs done of the total and the frames of the runs
going, rewritten in place on a terminal and written one line per change otherwise.

Runs on a cluster tell their frames from Dask's event thread while the sweep's own thread
reports finished runs, so every write holds one lock.
"""
import shutil
import sys
import threading

# Where progress is a log (a file, a pipe), each of its lines starts so.
PREFIX = "progress"
CLEAR_LINE = "\r\x1b[K"


class Progress:
    def __init__(self, total, frames, stream=None):
        self.total, self.frames = total, frames
        self.stream = stream if stream is not None else sys.stderr
        self.in_place = self.stream.isatty()
        self.done = 0
        self.going: dict[str, int] = {}  # run name -> frames done
        self.ended: set[str] = set()
        self.shown = ""
        self.lock = threading.Lock()

    def text(self):
        going = "".join(f"  {name} {frame}/{self.frames}" for name, frame in self.going.items())
        return f"{PREFIX} {self.done}/{self.total} runs done{going}"

    def show(self):
        text = self.text()
        if text == self.shown:
            return
        self.shown = text
        if self.in_place:
            # Cut to the terminal's width: a line that wraps cannot be rewritten in place.
            width = shutil.get_terminal_size().columns - 1
            self.stream.write(CLEAR_LINE + text[:width])
        else:
            self.stream.write(text + "\n")
        self.stream.flush()

    def frame(self, name, frame):
        """A run going has done `frame` frames; late news of a run that ended is dropped."""
        with self.lock:
            if name not in self.ended:
                self.going[name] = frame
                self.show()

    def run_ended(self, name, line):
        """A run ended: `line` on standard output, then the progress again."""
        with self.lock:
            self.ended.add(name)
            self.going.pop(name, None)
            self.done += 1
            if self.in_place:
                self.stream.write(CLEAR_LINE)
                self.stream.flush()
                self.shown = ""
            print(line, flush=True)
            self.show()

    def close(self):
        """Leaves the terminal's line free for what follows."""
        with self.lock:
            if self.in_place and self.shown:
                self.stream.write(CLEAR_LINE)
                self.stream.flush()
            self.shown = ""
            self.ended.update(self.going)  # news arriving after this is not shown
            self.going.clear()
