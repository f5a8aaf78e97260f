#pragma once

#include <filesystem>
#include <string>

namespace Kavri {

// Names of the temporaries that AtomicFile gives a file beside its target:
// ".<name>.<pid>.<n>.tmp", n counting within the process. A target name too long for that to
// fit in a folder entry is cut short, at a character boundary, so the name always fits.
class TemporaryName {
public:
    TemporaryName() = delete;

    // The part of the target's file name that its temporaries carry.
    static std::string stem(const std::string& targetName);
    // A name no other process or thread of this one has made for this stem.
    static std::string next(const std::string& stem);
    // Removes the stem's temporaries whose process no longer exists: a save killed after its
    // temporary got a name leaves it behind. Anything else in the folder is left alone.
    static void sweep(const std::filesystem::path& folder, const std::string& stem);
};

}  // namespace Kavri
