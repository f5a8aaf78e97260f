// Frame-time benchmark of the solver on the scenes a user runs. Prints median, min and max
// milliseconds per frame with the share of each phase, and writes the figures as JSON to
// bench/results/latest.json (relative to the working directory) for comparison between runs.
// Its last case loads every core with a busy process of its own and times the 128 x 128
// drape at the solver's default team and on one thread, as a user on a shared machine sees.
#include <fcntl.h>
#include <omp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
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
    int frames = 0;  // timed frames behind the median
};

// The middle value (the upper one of an even count), 0 for none.
double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

double peakRssMb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Runs `frames` timed frames after `warmup` ones, then as many profiled frames for the phase
// shares. threads 0 leaves the team to the solver. With a time limit (seconds, 0 for none)
// the warm-up ends after a quarter of it, the timed frames after all of it (but not before
// the first) and no profiled frames are run: a busy machine can make frames very slow.
Result run(const std::function<Scene()>& make, int threads, int warmup, int frames,
           double timeLimit) {
    if (threads > 0) {
        omp_set_num_threads(threads);
    }
    Scene scene = make();
    Solver& solver = *scene.solver;
    const double begin = omp_get_wtime();
    auto over = [&](double seconds) { return timeLimit > 0 && omp_get_wtime() - begin > seconds; };
    // What the script does before a frame is part of the frame's time.
    int frameNumber = 0;
    auto prepare = [&] {
        if (scene.beforeFrame) {
            scene.beforeFrame(scene.world, ++frameNumber);
        }
    };
    for (int f = 0; f < warmup && !over(timeLimit / 4); ++f) {
        prepare();
        solver.update(scene.world, kFrameTime);
    }

    std::vector<double> ms;
    for (int f = 0; f < frames; ++f) {
        if (f > 0 && over(timeLimit)) {
            break;
        }
        const double start = omp_get_wtime();
        prepare();
        solver.update(scene.world, kFrameTime);
        ms.push_back((omp_get_wtime() - start) * 1e3);
    }
    // Phase shares from a second, instrumented pass over as many frames.
    PhaseTimes times{};
    for (int f = 0; f < frames && timeLimit <= 0; ++f) {
        prepare();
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
    r.frames = int(ms.size());
    return r;
}

std::string threadsText(int threads) {
    return threads > 0 ? std::to_string(threads) : "default";
}

void print(const Result& r) {
    std::printf(
        "%-11s %4dx%-4d threads %s  median %8.2f ms  (min %.2f, max %.2f)  %.3g solves/s  "
        "peak RSS %.1f MB\n           ",
        r.scene.c_str(), r.size, r.size, threadsText(r.threads).c_str(), r.medianMs, r.minMs,
        r.maxMs, r.solvesPerSecond, r.peakRssMb);
    double total = 0;
    for (int p = 0; p < kPhaseCount; ++p) {
        total += r.shares[p];
        std::printf(" %s %.1f%%", kPhaseNames[p], 100 * r.shares[p]);
    }
    std::printf(total > 0 ? "\n" : " (phases not profiled: time-limited run)\n");
    std::fflush(stdout);
}

// The ratios the benchmark reports besides the runs themselves; 0 where a run is missing.
struct Summary {
    double parallelSpeedup = 0;  // parallel phases of drape 128x128, 1 thread / full team
    double largeOverTeam = 0;    // drape 256x256 frame / 128x128 frame
    double cubeOverDrape = 0;    // drape-cube 128x128 frame / drape 128x128 frame
};

// The median over rounds of one round's figure over another's.
double medianRatio(const std::vector<double>& over, const std::vector<double>& under) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < over.size() && i < under.size(); ++i) {
        ratios.push_back(over[i] / under[i]);
    }
    return medianOf(ratios);
}

// A scene with a collider moved every frame against its still twin, timed in interleaved
// rounds so that a change in the machine's load falls on both alike.
struct MovingTwins {
    std::string still, moving;
    int size = 0;
    std::vector<double> stillMs, movingMs;  // each round's median frame

    double ratio() const { return medianRatio(movingMs, stillMs); }
};

// A poncho alone, on a still body and on the body walking, timed in interleaved rounds as
// the twins are: what dressing a body costs over the garment's own frame.
struct Dressing {
    int size = 61;
    std::vector<double> aloneMs, stillMs, walkingMs;  // each round's median frame
};

constexpr int kTwinRounds = 5;

// The 128 x 128 drape at the default team and on one thread while every core is busy.
struct SharedMachine {
    int busyProcesses = 0;
    Result team, alone;
};

void writeRun(std::ofstream& out, const Result& r) {
    char line[256];
    std::snprintf(line, sizeof line,
                  "{\"median_ms\": %.4f, \"min_ms\": %.4f, \"max_ms\": %.4f, \"frames\": %d}",
                  r.medianMs, r.minMs, r.maxMs, r.frames);
    out << line;
}

void writeRatio(std::ofstream& out, const char* key, double ratio, bool last = false) {
    out << "\"" << key << "\": ";
    if (ratio > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%.4f", ratio);
        out << text;
    } else {
        out << "null";
    }
    out << (last ? "" : ", ");
}

void writeJson(const std::vector<Result>& results, const Summary& summary,
               const std::vector<MovingTwins>& twins, const Dressing& dressing,
               const SharedMachine* shared, const std::string& path) {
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
    out << "\n],\n\"summary\": {";
    writeRatio(out, "drape_128_parallel_speedup", summary.parallelSpeedup);
    writeRatio(out, "drape_256_over_128", summary.largeOverTeam);
    writeRatio(out, "drape_cube_over_drape_128", summary.cubeOverDrape, true);
    out << "},\n\"moving_colliders\": [";
    for (std::size_t i = 0; i < twins.size(); ++i) {
        const MovingTwins& t = twins[i];
        char line[512];
        std::snprintf(line, sizeof line,
                      "%s\n  {\"still\": \"%s\", \"moving\": \"%s\", \"size\": %d, "
                      "\"rounds\": %zu, \"still_median_ms\": %.4f, \"moving_median_ms\": %.4f, ",
                      i ? "," : "", t.still.c_str(), t.moving.c_str(), t.size, t.stillMs.size(),
                      medianOf(t.stillMs), medianOf(t.movingMs));
        out << line;
        writeRatio(out, "moving_over_still", t.ratio(), true);
        out << "}";
    }
    out << "]";
    if (!dressing.aloneMs.empty()) {
        char line[512];
        std::snprintf(line, sizeof line,
                      ",\n\"dressing\": {\"alone\": \"poncho\", \"still_body\": \"poncho-body\", "
                      "\"walking_body\": \"poncho-walking\", \"size\": %d, \"rounds\": %zu,\n  "
                      "\"alone_median_ms\": %.4f, \"still_body_median_ms\": %.4f, "
                      "\"walking_body_median_ms\": %.4f,\n  ",
                      dressing.size, dressing.aloneMs.size(), medianOf(dressing.aloneMs),
                      medianOf(dressing.stillMs), medianOf(dressing.walkingMs));
        out << line;
        writeRatio(out, "still_body_over_alone", medianRatio(dressing.stillMs, dressing.aloneMs));
        writeRatio(out, "walking_body_over_alone",
                   medianRatio(dressing.walkingMs, dressing.aloneMs), true);
        out << "}";
    }
    if (shared) {
        out << ",\n\"shared_machine\": {\"scene\": \"drape\", \"size\": 128, \"busy_processes\": "
            << shared->busyProcesses << ",\n  \"default_team\": ";
        writeRun(out, shared->team);
        out << ",\n  \"one_thread\": ";
        writeRun(out, shared->alone);
        out << ",\n  ";
        writeRatio(out, "default_team_over_one_thread",
                   shared->team.medianMs / shared->alone.medianMs, true);
        out << "}";
    }
    out << "\n}\n";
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
    return medianOf(ms);
}

// One run's figures on one line, for the process that started the run.
void printRecord(const Result& r) {
    std::printf("record %.6f %.6f %.6f", r.medianMs, r.minMs, r.maxMs);
    for (double share : r.shares) {
        std::printf(" %.6f", share);
    }
    std::printf(" %.6g %.3f %d\n", r.solvesPerSecond, r.peakRssMb, r.frames);
}

// Reads a record line into r; false for any other line.
bool parseRecord(const char* line, Result& r) {
    if (std::strncmp(line, "record ", 7) != 0) {
        return false;
    }
    const char* at = line + 7;
    double f[kPhaseCount + 6];
    int used = 0;
    int n = 0;
    while (used < kPhaseCount + 6 && std::sscanf(at, "%lf%n", &f[used], &n) == 1) {
        at += n;
        ++used;
    }
    if (used != kPhaseCount + 6) {
        return false;
    }
    r.medianMs = f[0];
    r.minMs = f[1];
    r.maxMs = f[2];
    for (int p = 0; p < kPhaseCount; ++p) {
        r.shares[p] = f[3 + p];
    }
    r.solvesPerSecond = f[3 + kPhaseCount];
    r.peakRssMb = f[4 + kPhaseCount];
    r.frames = int(f[5 + kPhaseCount]);
    return true;
}

// Runs one benchmark process and reads its record from its standard output. The arguments
// go to the program as they are, without a shell, so paths may hold spaces and quotes.
bool runChild(const std::vector<std::string>& args, Result& r) {
    std::vector<char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    // Close-on-exec, so no other process the benchmark starts holds the pipe open; the
    // child's copy on its standard output is an ordinary descriptor.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        std::perror("kavri_bench: pipe");
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (error != 0) {
        close(fds[0]);
        std::fprintf(stderr, "kavri_bench: cannot start %s: %s\n", argv[0], std::strerror(error));
        return false;
    }
    bool found = false;
    if (FILE* in = fdopen(fds[0], "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, in)) {
            found = parseRecord(line, r) || found;
        }
        std::fclose(in);
    } else {
        close(fds[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("kavri_bench: waitpid");
            return false;
        }
    }
    if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "kavri_bench: run ended by signal %d\n", WTERMSIG(status));
        return false;
    }
    if (WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "kavri_bench: run exited with status %d\n", WEXITSTATUS(status));
        return false;
    }
    return found;
}

// Milliseconds per frame of the given phases: their shares of the median frame.
double phaseMs(const Result& r, std::initializer_list<Phase> phases) {
    double share = 0;
    for (Phase p : phases) {
        share += r.shares[p];
    }
    return share * r.medianMs;
}

const Result* find(const std::vector<Result>& results, const char* scene, int size, int threads) {
    for (const Result& r : results) {
        if (r.scene == scene && r.size == size && r.threads == threads) {
            return &r;
        }
    }
    return nullptr;
}

// The parallel phases of the 128 x 128 drape at the full team against one thread, the
// 256 x 256 frame against the 128 x 128 one, and the drape with the cube against without.
Summary summarize(const std::vector<Result>& results, int threads) {
    Summary s;
    const Result* team = find(results, "drape", 128, threads);
    const Result* alone = find(results, "drape", 128, 1);
    const Result* large = find(results, "drape", 256, threads);
    const Result* cube = find(results, "drape-cube", 128, threads);
    if (team && alone && team->threads > 1) {
        const std::initializer_list<Phase> parallel = {kForces, kPredict, kConstraints};
        s.parallelSpeedup = phaseMs(*alone, parallel) / phaseMs(*team, parallel);
        std::printf(
            "drape 128x128 parallel phases (forces, predict, constraints): %.2f ms at "
            "%d threads, %.2f ms at 1: %.1fx\n",
            phaseMs(*team, parallel), team->threads, phaseMs(*alone, parallel), s.parallelSpeedup);
    }
    if (team && large) {
        s.largeOverTeam = large->medianMs / team->medianMs;
        std::printf("drape 256x256 frame / 128x128 frame: %.1fx\n", s.largeOverTeam);
    }
    if (team && cube) {
        s.cubeOverDrape = cube->medianMs / team->medianMs;
        std::printf("drape-cube 128x128 frame / drape 128x128 frame: %.2fx\n", s.cubeOverDrape);
    }
    return s;
}

// One spinning process per core, started by the benchmark and always stopped by it: by
// stop() or the destructor, by the handler of the signals that end the benchmark, and by
// the kernel should the benchmark die otherwise (each spinner asks to be killed with it).
class BusyLoad {
public:
    ~BusyLoad() { stop(); }

    bool start(int count) {
        installHandlers();
        const pid_t parent = getpid();
        for (int i = 0; i < count && running < kMaxProcesses; ++i) {
            const pid_t pid = fork();
            if (pid < 0) {
                stop();
                return false;
            }
            if (pid == 0) {
                spin(parent);
            }
            pids[running] = pid;
            running = running + 1;
        }
        return true;
    }

    void stop() {
        killAll();
        for (int i = 0; i < kMaxProcesses; ++i) {
            if (reaped[i] || pids[i] <= 0) {
                continue;
            }
            waitpid(pids[i], nullptr, 0);
            reaped[i] = true;
        }
    }

private:
    static constexpr int kMaxProcesses = 1024;
    static inline pid_t pids[kMaxProcesses] = {};
    static inline bool reaped[kMaxProcesses] = {};
    static inline volatile sig_atomic_t running = 0;

    // Async-signal-safe: only kill().
    static void killAll() {
        for (int i = 0; i < running; ++i) {
            if (pids[i] > 0 && !reaped[i]) {
                kill(pids[i], SIGKILL);
            }
        }
    }

    static void onSignal(int signal) {
        killAll();
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }

    static void installHandlers() {
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            std::signal(signal, onSignal);
        }
    }

    [[noreturn]] static void spin(pid_t parent) {
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
            std::signal(signal, SIG_DFL);
        }
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) {
            _exit(0);  // the benchmark ended before the request took hold
        }
        volatile unsigned long counter = 0;
        for (;;) {
            counter = counter + 1;
        }
    }
};

BusyLoad busyLoad;

// Seconds a run under load may take before it stops with the frames it has.
constexpr double kLoadedRunSeconds = 20.0;

const char* const kUsage =
    "usage: kavri_bench [--frames N] [--mesh PATH] [--only SCENE:SIZE:THREADS] "
    "[--own-process] [--time-limit S] [--shared-machine] [--dressing]\n"
    "  --frames N         timed frames per run (default 60)\n"
    "  --mesh PATH        OBJ collider of the mesh scene (default data/meshes/bench_sphere.obj)\n"
    "  --only RUN         one run in this process, e.g. drape:128:8; SCENE is sheet, drape,\n"
    "                     drape-dense, drape-cube, drape-moving, mesh, mesh-moving, floor,\n"
    "                     floor-rippling, poncho, poncho-body or poncho-walking, SIZE 2 to 1024\n"
    "                     particles a side (a poncho's across its width),\n"
    "                     THREADS 1 to 1024 or 'default' (the solver's own choice)\n"
    "  --own-process      with --only: the run in a process of its own, as every run of the\n"
    "                     whole benchmark, its figures printed\n"
    "  --time-limit S     end a run's timed frames after about S seconds, without phase\n"
    "                     shares (a run under load can be very slow)\n"
    "  --shared-machine   only the case with one busy process per core, figures printed\n"
    "  --dressing         only the dressing rounds (poncho, poncho-body, poncho-walking),\n"
    "                     figures printed\n"
    "Without --only, every case runs in a process of its own and the figures are written\n"
    "to bench/results/latest.json.\n";

[[noreturn]] void usage(const std::string& problem) {
    if (!problem.empty()) {
        std::fprintf(stderr, "kavri_bench: %s\n", problem.c_str());
    }
    std::fputs(kUsage, stderr);
    std::exit(2);
}

bool parseInt(const std::string& text, int low, int high, int& value) {
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && at == end && value >= low && value <= high;
}

constexpr int kMaxSize = 1024;
constexpr int kMaxThreads = 1024;

struct RunChoice {
    std::string scene;
    int size = 0;
    int threads = 0;  // 0: the solver's default team

    std::string key() const {
        return scene + ":" + std::to_string(size) + ":" + threadsText(threads);
    }
};

bool knownScene(const std::string& scene) {
    for (const char* name :
         {"sheet", "drape", "drape-dense", "drape-cube", "drape-moving", "mesh", "mesh-moving",
          "floor", "floor-rippling", "poncho", "poncho-body", "poncho-walking"}) {
        if (scene == name) {
            return true;
        }
    }
    return false;
}

RunChoice parseRunChoice(const std::string& text) {
    const std::size_t first = text.find(':');
    const std::size_t second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos || text.find(':', second + 1) != std::string::npos) {
        usage("--only wants SCENE:SIZE:THREADS, got '" + text + "'");
    }
    RunChoice choice;
    choice.scene = text.substr(0, first);
    const std::string size = text.substr(first + 1, second - first - 1);
    const std::string threads = text.substr(second + 1);
    if (!knownScene(choice.scene)) {
        usage("unknown scene '" + choice.scene + "' in --only " + text);
    }
    if (!parseInt(size, 2, kMaxSize, choice.size)) {
        usage("size '" + size + "' in --only " + text + " is not a whole number from 2 to " +
              std::to_string(kMaxSize));
    }
    if (threads != "default" && !parseInt(threads, 1, kMaxThreads, choice.threads)) {
        usage("threads '" + threads + "' in --only " + text +
              " is neither 'default' nor a whole number from 1 to " + std::to_string(kMaxThreads));
    }
    return choice;
}

Scene makeScene(const RunChoice& choice, const std::string& meshPath) {
    const int n = choice.size;
    if (choice.scene == "sheet") {
        return makeSheet(n);
    }
    if (choice.scene == "drape-dense") {
        return makeDenseDrape(n);
    }
    if (choice.scene == "drape-cube") {
        return makeCubeDrape(n);
    }
    if (choice.scene == "drape-moving") {
        return makeMovingDrape(n);
    }
    if (choice.scene == "mesh") {
        return makeMeshDrape(n, meshPath);
    }
    if (choice.scene == "mesh-moving") {
        return makeMovingMeshDrape(n, meshPath);
    }
    if (choice.scene == "floor") {
        return makeWavyFloor(n);
    }
    if (choice.scene == "floor-rippling") {
        return makeRipplingFloor(n);
    }
    if (choice.scene.starts_with("poncho")) {
        const Wearer wearer = choice.scene == "poncho"        ? Wearer::kNone
                              : choice.scene == "poncho-body" ? Wearer::kStillBody
                                                              : Wearer::kWalkingBody;
        return makeDressing(n, wearer);
    }
    return makeDrape(n);
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 60;
    std::string meshPath = "data/meshes/bench_sphere.obj";
    std::string only;           // "scene:size:threads", e.g. "drape:128:8", to profile one run
    bool child = false;         // print that one run's figures as a record for the parent
    bool sharedOnly = false;    // only the shared-machine case
    bool dressingOnly = false;  // only the dressing rounds
    bool ownProcess = false;    // the --only run in a child process, as the whole run starts it
    double timeLimit = 0;       // seconds a child's run may take, 0 for no limit
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--child") {
            child = true;
            continue;
        }
        if (option == "--shared-machine") {
            sharedOnly = true;
            continue;
        }
        if (option == "--dressing") {
            dressingOnly = true;
            continue;
        }
        if (option == "--own-process") {
            ownProcess = true;
            continue;
        }
        if (option != "--frames" && option != "--mesh" && option != "--only" &&
            option != "--time-limit") {
            usage(option == "--help" || option == "-h" ? "" : "unknown option '" + option + "'");
        }
        if (i + 1 >= argc) {
            usage(option + " wants a value");
        }
        const std::string value = argv[++i];
        if (option == "--frames" && !parseInt(value, 1, 1000000, frames)) {
            usage("--frames wants a whole number from 1, got '" + value + "'");
        }
        if (option == "--time-limit") {
            int seconds = 0;
            if (!parseInt(value, 1, 86400, seconds)) {
                usage("--time-limit wants whole seconds from 1, got '" + value + "'");
            }
            timeLimit = seconds;
        }
        if (option == "--mesh") {
            meshPath = value;
        }
        if (option == "--only") {
            only = value;
        }
    }
    if (child && only.empty()) {
        usage("--child wants --only");
    }
    if (ownProcess && (only.empty() || child)) {
        usage("--own-process wants --only");
    }
    if (child) {
        // A run the benchmark started ends with it, as its busy processes do.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() == 1) {
            return 1;
        }
    }
    const int warmup = 10;
    // Each run goes to a process of its own, so the peak resident memory it reports is that
    // run's alone.
    auto runApart = [&](const RunChoice& choice, int limit) {
        // The run is the benchmark's own child and ends with it (see --child).
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        std::vector<std::string> args = {
            self,     "--only", choice.key(), "--frames", std::to_string(frames),
            "--mesh", meshPath, "--child"};
        if (limit > 0) {
            args.insert(args.end(), {"--time-limit", std::to_string(limit)});
        }
        Result r;
        if (!runChild(args, r)) {
            std::fprintf(stderr, "benchmark run %s failed\n", choice.key().c_str());
            std::exit(1);  // the busy load goes with busyLoad's destructor
        }
        r.scene = choice.scene;
        r.size = choice.size;
        r.threads = choice.threads;
        return r;
    };

    if (!only.empty() && ownProcess) {
        const RunChoice choice = parseRunChoice(only);
        print(runApart(choice, int(timeLimit)));
        return 0;
    }
    if (!only.empty()) {
        // A single run in this process: profiled, or a record for the parent. It leaves the
        // recorded figures as they are.
        const RunChoice choice = parseRunChoice(only);
        if (choice.scene.starts_with("mesh") && !std::filesystem::exists(meshPath)) {
            std::fprintf(stderr, "kavri_bench: mesh %s not found\n", meshPath.c_str());
            return 1;
        }
        Result r = run([&] { return makeScene(choice, meshPath); }, choice.threads, warmup, frames,
                       timeLimit);
        r.threads = choice.threads;
        if (child) {
            printRecord(r);
        } else {
            print(r);
        }
        return 0;
    }

    const int threads = omp_get_max_threads();
    std::printf(
        "Kavri benchmark: %d frames of 1/60 s after %d warm-up frames, 15 substeps x 2 "
        "iterations, self-collision on\n",
        frames, warmup);
    const bool everything = !sharedOnly && !dressingOnly;
    std::vector<Result> results;
    if (everything) {
        std::vector<RunChoice> choices = {
            {"sheet", 64, threads},       {"sheet", 128, threads},      {"drape", 64, threads},
            {"drape", 128, threads},      {"drape", 256, threads},      {"drape", 128, 1},
            {"drape-cube", 128, threads}, {"drape-dense", 256, threads}};
        if (std::filesystem::exists(meshPath)) {
            choices.push_back({"mesh", 64, threads});
        } else {
            std::printf("mesh   skipped: %s not found\n", meshPath.c_str());
        }
        for (const RunChoice& choice : choices) {
            results.push_back(runApart(choice, 0));
            print(results.back());
        }
    }
    const Summary summary = summarize(results, threads);
    std::vector<MovingTwins> twins;
    if (everything) {
        twins.push_back({"drape", "drape-moving", 128, {}, {}});
        if (std::filesystem::exists(meshPath)) {
            twins.push_back({"mesh", "mesh-moving", 128, {}, {}});
        }
        twins.push_back({"floor", "floor-rippling", 96, {}, {}});
        std::printf("moving colliders against their still twins, %d interleaved rounds:\n",
                    kTwinRounds);
    }
    for (MovingTwins& t : twins) {
        for (int round = 0; round < kTwinRounds; ++round) {
            t.stillMs.push_back(runApart({t.still, t.size, threads}, 0).medianMs);
            t.movingMs.push_back(runApart({t.moving, t.size, threads}, 0).medianMs);
        }
        std::printf("  %-14s %dx%d median %8.2f ms, still twin %8.2f ms: %.3fx\n", t.moving.c_str(),
                    t.size, t.size, medianOf(t.movingMs), medianOf(t.stillMs), t.ratio());
    }
    Dressing dressing;
    if (!sharedOnly) {
        std::printf(
            "dressing: a poncho alone, on a still body and on the body walking, %d "
            "interleaved rounds:\n",
            kTwinRounds);
        for (int round = 0; round < kTwinRounds; ++round) {
            dressing.aloneMs.push_back(runApart({"poncho", dressing.size, threads}, 0).medianMs);
            dressing.stillMs.push_back(
                runApart({"poncho-body", dressing.size, threads}, 0).medianMs);
            dressing.walkingMs.push_back(
                runApart({"poncho-walking", dressing.size, threads}, 0).medianMs);
            std::printf("  round %d: alone %.2f ms, still body %.2f ms, walking body %.2f ms\n",
                        round + 1, dressing.aloneMs.back(), dressing.stillMs.back(),
                        dressing.walkingMs.back());
            std::fflush(stdout);
        }
        std::printf("  alone %.2f ms, still body %.2f ms (%.3fx), walking body %.2f ms (%.3fx)\n",
                    medianOf(dressing.aloneMs), medianOf(dressing.stillMs),
                    medianRatio(dressing.stillMs, dressing.aloneMs), medianOf(dressing.walkingMs),
                    medianRatio(dressing.walkingMs, dressing.aloneMs));
    }
    if (dressingOnly) {
        return 0;  // a partial run leaves the recorded figures as they are
    }

    SharedMachine shared;
    shared.busyProcesses = int(sysconf(_SC_NPROCESSORS_ONLN));
    std::printf("shared machine: %d busy processes, drape 128x128, each run at most about %.0f s\n",
                shared.busyProcesses, kLoadedRunSeconds);
    std::fflush(stdout);
    if (!busyLoad.start(shared.busyProcesses)) {
        std::fprintf(stderr, "could not start the busy processes\n");
        return 1;
    }
    shared.team = runApart({"drape", 128, 0}, int(kLoadedRunSeconds));
    shared.alone = runApart({"drape", 128, 1}, int(kLoadedRunSeconds));
    busyLoad.stop();
    for (Result* r : {&shared.team, &shared.alone}) {
        std::printf("  threads %-7s median %8.2f ms  (min %.2f, max %.2f, %d frames)\n",
                    threadsText(r->threads).c_str(), r->medianMs, r->minMs, r->maxMs, r->frames);
    }
    std::printf("  default team / one thread: %.2fx\n",
                shared.team.medianMs / shared.alone.medianMs);

    if (sharedOnly) {
        return 0;  // a partial run leaves the recorded figures as they are
    }
    std::printf("alembic 128x128 writeFrame median %.3f ms\n", alembicWriteMs(128, frames));
    writeJson(results, summary, twins, dressing, &shared, "bench/results/latest.json");
    std::printf("Figures written to bench/results/latest.json\n");
    return 0;
}
