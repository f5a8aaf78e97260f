"""A sweep's progress on standard error: runs done of the total and the frames of the runs
going, as a tqdm bar rewritten in place on a terminal, one line per change otherwise (a log
keeps every step readable).

Runs on a cluster tell their frames from Dask's event thread while the sweep's own thread
reports finished runs, so every change holds one lock.
"""
import sys
import threading

from tqdm import tqdm

# Where progress is a log (a file, a pipe), each of its lines starts so.
PREFIX = "progress"


class Progress:
    def __init__(self, total, frames, stream=None):
        self.total, self.frames = total, frames
        self.stream = stream if stream is not None else sys.stderr
        self.done = 0
        self.going: dict[str, int] = {}  # run name -> frames done
        self.ended: set[str] = set()
        self.shown = ""
        self.lock = threading.Lock()
        self.bar = (tqdm(total=total, desc=PREFIX, unit="run", file=self.stream,
                         dynamic_ncols=True, leave=False)
                    if self.stream.isatty() else None)

    def going_text(self):
        return "".join(f"  {name} {frame}/{self.frames}" for name, frame in self.going.items())

    def show(self):
        if self.bar is not None:
            self.bar.set_postfix_str(self.going_text().strip())
            return
        text = f"{PREFIX} {self.done}/{self.total} runs done{self.going_text()}"
        if text != self.shown:
            self.shown = text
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
            if self.bar is not None:
                self.bar.write(line, file=sys.stdout)  # above the bar, which stays last
                self.bar.update(1)
            else:
                print(line, flush=True)
            self.show()

    def close(self):
        """Leaves the terminal's line free for what follows."""
        with self.lock:
            if self.bar is not None:
                self.bar.close()
                self.bar = None
            self.ended.update(self.going)  # news arriving after this is not shown
            self.going.clear()
