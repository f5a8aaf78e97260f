// Frame-time benchmark of the solver on the scenes a user runs. Prints median, min and max
// milliseconds per frame with the share of each phase, and writes the figures as JSON to
// bench/results/latest.json (relative to the working directory) for comparison between runs.
#include <omp.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/frame_profiler.h"
#include "bench/scenes.h"
#include "engine/cloth.h"
#include "io/alembic_exporter.h"

using namespace Kavri;
using namespace Kavri::Bench;

namespace {

constexpr double kFrameTime = 1.0 / 60.0;

struct Result {
    std::string scene;
    int size = 0;
    int threads = 0;
    double medianMs = 0, minMs = 0, maxMs = 0;
    PhaseTimes shares{};
    double solvesPerSecond = 0;
    double peakRssMb = 0;
};

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

Result run(const std::function<Scene()>& make, int threads, int warmup, int frames) {
    omp_set_num_threads(threads);
    Scene scene = make();
    Solver& solver = *scene.solver;
    for (int f = 0; f < warmup; ++f) {
        solver.update(scene.world, kFrameTime);
    }

    std::vector<double> ms;
    for (int f = 0; f < frames; ++f) {
        const double start = omp_get_wtime();
        solver.update(scene.world, kFrameTime);
        ms.push_back((omp_get_wtime() - start) * 1e3);
    }
    // Phase shares from a second, instrumented pass over as many frames.
    PhaseTimes times{};
    for (int f = 0; f < frames; ++f) {
        profiledUpdate(solver, scene.world, kFrameTime, times);
    }

    Result r;
    r.scene = scene.name;
    r.size = scene.size;
    r.threads = threads;
    std::sort(ms.begin(), ms.end());
    r.medianMs = ms[ms.size() / 2];
    r.minMs = ms.front();
    r.maxMs = ms.back();
    double total = 0;
    for (double t : times) {
        total += t;
    }
    for (int p = 0; p < kPhaseCount; ++p) {
        r.shares[p] = total > 0 ? times[p] / total : 0;
    }
    const double solvesPerFrame =
        double(solver.constraints.size() + solver.pins.size() + solver.attachments.size()) *
        solver.getIterations() * solver.getSubsteps();
    r.solvesPerSecond = solvesPerFrame / (r.medianMs * 1e-3);
    r.peakRssMb = peakRssMb();
    return r;
}

void print(const Result& r) {
    std::printf(
        "%-6s %4dx%-4d threads %d  median %8.2f ms  (min %.2f, max %.2f)  %.3g solves/s  "
        "peak RSS %.1f MB\n       ",
        r.scene.c_str(), r.size, r.size, r.threads, r.medianMs, r.minMs, r.maxMs, r.solvesPerSecond,
        r.peakRssMb);
    for (int p = 0; p < kPhaseCount; ++p) {
        std::printf(" %s %.1f%%", kPhaseNames[p], 100 * r.shares[p]);
    }
    std::printf("\n");
    std::fflush(stdout);
}

void writeJson(const std::vector<Result>& results, const std::string& path) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path);
    out << "{\"results\": [";
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Result& r = results[i];
        char line[1024];
        std::snprintf(
            line, sizeof line,
            "%s\n  {\"scene\": \"%s\", \"size\": %d, \"threads\": %d, \"median_ms\": %.4f, "
            "\"min_ms\": %.4f, \"max_ms\": %.4f, \"phases\": {",
            i ? "," : "", r.scene.c_str(), r.size, r.threads, r.medianMs, r.minMs, r.maxMs);
        out << line;
        for (int p = 0; p < kPhaseCount; ++p) {
            std::snprintf(line, sizeof line, "%s\"%s\": %.4f", p ? ", " : "", kPhaseNames[p],
                          r.shares[p]);
            out << line;
        }
        std::snprintf(line, sizeof line, "}, \"solves_per_s\": %.4g, \"peak_rss_mb\": %.1f}",
                      r.solvesPerSecond, r.peakRssMb);
        out << line;
    }
    out << "\n]}\n";
}

// Median milliseconds of one AlembicExporter::writeFrame of the n x n drape cloth while it
// moves, written to a temporary file.
double alembicWriteMs(int n, int frames) {
    Scene scene = makeDrape(n);
    const Cloth& cloth = *scene.cloth;
    std::vector<std::int32_t> faces;
    for (const Triangle& t : cloth.triangles) {
        faces.insert(faces.end(), {t.a, t.b, t.c});
    }
    auto positions = [&] {
        std::vector<Vector3d> out;
        for (const Particle& p : scene.solver->getParticles()) {
            out.push_back(p.position);
        }
        return out;
    };
    const auto path = std::filesystem::temp_directory_path() / "kavri_bench.abc";
    AlembicExporter exporter;
    exporter.open(path.string(), {cloth.getName()}, positions(), {faces},
                  {cloth.getParticleIndices()});
    std::vector<double> ms;
    for (int f = 0; f < frames; ++f) {
        scene.solver->update(scene.world, kFrameTime);
        const auto frame = positions();
        const double start = omp_get_wtime();
        exporter.writeFrame(frame, scene.solver->getTime());
        ms.push_back((omp_get_wtime() - start) * 1e3);
    }
    exporter.close();
    std::filesystem::remove(path);
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

// One run's figures on one line, for the process that started the run.
void printRecord(const Result& r) {
    std::printf("record %.6f %.6f %.6f", r.medianMs, r.minMs, r.maxMs);
    for (double share : r.shares) {
        std::printf(" %.6f", share);
    }
    std::printf(" %.6g %.3f\n", r.solvesPerSecond, r.peakRssMb);
}

// Runs one benchmark process and reads its record.
bool runChild(const std::string& command, Result& r) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return false;
    }
    char line[1024];
    bool found = false;
    while (std::fgets(line, sizeof line, pipe)) {
        double f[kPhaseCount + 5];
        int used = 0;
        const char* at = line;
        if (std::strncmp(at, "record ", 7) != 0) {
            continue;
        }
        at += 7;
        int n = 0;
        while (used < kPhaseCount + 5 && std::sscanf(at, "%lf%n", &f[used], &n) == 1) {
            at += n;
            ++used;
        }
        if (used != kPhaseCount + 5) {
            continue;
        }
        r.medianMs = f[0];
        r.minMs = f[1];
        r.maxMs = f[2];
        for (int p = 0; p < kPhaseCount; ++p) {
            r.shares[p] = f[3 + p];
        }
        r.solvesPerSecond = f[3 + kPhaseCount];
        r.peakRssMb = f[4 + kPhaseCount];
        found = true;
    }
    return pclose(pipe) == 0 && found;
}

// Milliseconds per frame of the given phases: their shares of the median frame.
double phaseMs(const Result& r, std::initializer_list<Phase> phases) {
    double share = 0;
    for (Phase p : phases) {
        share += r.shares[p];
    }
    return share * r.medianMs;
}

// The parallel phases of the 128 x 128 drape at the full team against one thread, and the
// 256 x 256 frame against the 128 x 128 one.
void printScaling(const std::vector<Result>& results) {
    const Result* team = nullptr;
    const Result* alone = nullptr;
    const Result* large = nullptr;
    for (const Result& r : results) {
        if (r.scene != "drape") {
            continue;
        }
        if (r.size == 128) {
            (r.threads == 1 ? alone : team) = &r;
        }
        if (r.size == 256) {
            large = &r;
        }
    }
    if (team && alone && team->threads > 1) {
        const std::initializer_list<Phase> parallel = {kForces, kPredict, kConstraints};
        std::printf(
            "drape 128x128 parallel phases (forces, predict, constraints): %.2f ms at "
            "%d threads, %.2f ms at 1: %.1fx\n",
            phaseMs(*team, parallel), team->threads, phaseMs(*alone, parallel),
            phaseMs(*alone, parallel) / phaseMs(*team, parallel));
    }
    if (team && large) {
        std::printf("drape 256x256 frame / 128x128 frame: %.1fx\n",
                    large->medianMs / team->medianMs);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 60;
    std::string meshPath = "data/meshes/bench_sphere.obj";
    std::string only;    // "scene:size:threads", e.g. "drape:128:8", to profile one run
    bool child = false;  // print that one run's figures as a record for the parent
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--frames")) {
            frames = std::max(1, std::atoi(argv[i + 1]));
        }
        if (!std::strcmp(argv[i], "--mesh")) {
            meshPath = argv[i + 1];
        }
        if (!std::strcmp(argv[i], "--only")) {
            only = argv[i + 1];
        }
        if (!std::strcmp(argv[i], "--child")) {
            child = true;
        }
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const int threads = omp_get_max_threads();
    const int warmup = 10;
    std::vector<Result> results;
    // Each run but a profiled one (--only) goes to a process of its own, so the peak
    // resident memory it reports is that run's alone.
    auto add = [&](const char* scene, int size, int t, const std::function<Scene()>& make) {
        const std::string key =
            std::string(scene) + ":" + std::to_string(size) + ":" + std::to_string(t);
        if (child || !only.empty()) {
            if (only != key) {
                return;
            }
            results.push_back(run(make, t, warmup, frames));
            if (child) {
                printRecord(results.back());
            } else {
                print(results.back());
            }
            return;
        }
        const std::string command = self + " --only " + key + " --frames " +
                                    std::to_string(frames) + " --mesh '" + meshPath + "' --child 1";
        Result r;
        if (!runChild(command, r)) {
            std::fprintf(stderr, "benchmark run %s failed\n", key.c_str());
            std::exit(1);
        }
        r.scene = scene;
        r.size = size;
        r.threads = t;
        results.push_back(r);
        print(r);
    };

    if (!child) {
        std::printf(
            "Kavri benchmark: %d frames of 1/60 s after %d warm-up frames, 15 substeps x 2 "
            "iterations, self-collision on\n",
            frames, warmup);
    }
    for (int n : {64, 128}) {
        add("sheet", n, threads, [n] { return makeSheet(n); });
    }
    for (int n : {64, 128, 256}) {
        add("drape", n, threads, [n] { return makeDrape(n); });
    }
    add("drape", 128, 1, [] { return makeDrape(128); });
    if (!child) {
        printScaling(results);
    }
    if (std::filesystem::exists(meshPath)) {
        add("mesh", 64, threads, [&] { return makeMeshDrape(64, meshPath); });
    } else if (!child) {
        std::printf("mesh   skipped: %s not found\n", meshPath.c_str());
    }
    if (child || !only.empty()) {
        return 0;  // a single profiled run leaves the recorded figures as they are
    }
    std::printf("alembic 128x128 writeFrame median %.3f ms\n", alembicWriteMs(128, frames));
    writeJson(results, "bench/results/latest.json");
    std::printf("Figures written to bench/results/latest.json\n");
    return 0;
}
