"""The frames a loaded scene runs, and which of them its caches hold.

A scene with a "shot" runs on the shot's frames: the loader puts the solver's clock on the
pre-roll's first frame, every update is one frame of 1/fps, and caches hold the shot's
frames, start to end, at their times as a 3-D package counts them (frame f at f / fps). A
scene without one runs frames of 1/60 s from 0, and its caches hold every frame from the
first, as they always have.
"""
from dataclasses import dataclass

# A scene without a shot runs frames of 1/60 s.
DEFAULT_FPS = 60.0


class ShotError(ValueError):
    """A run asked for that cannot hold any of the shot's frames."""


@dataclass(frozen=True)
class RunClock:
    """A run's frames: it begins on frame `first` (where the loader put the solver's clock),
    its caches hold frames `start` to `last`, and it ends on frame `last`."""

    fps: float
    first: int
    start: int
    last: int

    @property
    def frames(self) -> int:
        """The updates the run makes."""
        return self.last - self.first

    @property
    def preroll(self) -> int:
        """The frames run before the first one cached."""
        return self.start - self.first

    def run_frames(self) -> range:
        """The frame numbers the solver stands on after each update, in order."""
        return range(self.first + 1, self.last + 1)

    def cached_frames(self) -> range:
        return range(self.start, self.last + 1)

    @property
    def frame_time(self) -> float:
        """The length of a frame in seconds: what each update is given."""
        return 1.0 / self.fps

    def time_of(self, frame: int) -> float:
        """A frame's time as caches and 3-D packages place it."""
        return frame / self.fps


def run_clock(world, frames=None, default_frames=120) -> RunClock:
    """The clock of a run of the scene loaded into `world`: its shot (pre-roll and shot) or,
    without one, `default_frames` frames of 1/60 s; `frames` updates instead when given."""
    shot = world.get_shot()
    if shot is None:
        return RunClock(DEFAULT_FPS, 0, 0, default_frames if frames is None else frames)
    first = shot["start"] - shot["preroll"]
    last = shot["end"] if frames is None else first + frames
    if last < shot["start"]:
        raise ShotError(f"{frames} frames end in the pre-roll: the shot's first frame, "
                        f"{shot['start']}, is {shot['preroll']} frames into the run")
    return RunClock(shot["fps"], first, shot["start"], last)
