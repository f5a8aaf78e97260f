#pragma once

namespace Kavri {

// The points between the steps of AtomicFile::write. Tests stop a save at each of them to see
// what a save killed there leaves behind; nothing else sets the seam.
enum class AtomicFileStep { Opened, Written, Synced, Named, Replaced };

struct AtomicFileSeam {
    void (*onStep)(AtomicFileStep) = nullptr;
    // Take the named temporary a file system without unnamed files gets.
    bool namedOnly = false;
};

extern AtomicFileSeam atomicFileSeam;

}  // namespace Kavri
