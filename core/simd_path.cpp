/*
 * Lists the vector paths this processor can run and picks one per process, by the environment's
 * name or else the best, with a run-time override on top.
 */
#include "simd_path.h"

#include <cstdlib>
#include <vector>

namespace tessarin {
namespace {

std::vector<SimdPath> PathsHere() {
    // Built in rising order, Plain first and AVX2 last, which is why Choose takes back() as the
    // best.
    std::vector<SimdPath> paths{SimdPath::Plain};
#if defined(__x86_64__)
    paths.push_back(SimdPath::Sse2);
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2"))
        paths.push_back(SimdPath::Avx2);
#endif
    return paths;
}

SimdPath Choose() {
    const std::span<const SimdPath> here = SimdPathsHere();
    if (const char* asked = std::getenv("TESSARIN_SIMD")) {
        for (const SimdPath path : here) {
            if (SimdPathName(path) == asked)
                return path;
        }
    }
    // A name that is unset, unknown or not runnable here falls back to the best path.
    return here.back();
}

}  // namespace

std::span<const SimdPath> SimdPathsHere() {
    static const std::vector<SimdPath> paths = PathsHere();
    return paths;
}

std::optional<SimdPath> g_forced;

SimdPath ChosenSimdPath() {
    static const SimdPath chosen = Choose();
    return g_forced ? *g_forced : chosen;
}

void OverrideSimdPath(std::optional<SimdPath> path) {
    g_forced = path;
}

std::string_view SimdPathName(SimdPath path) {
    switch (path) {
        case SimdPath::Plain:
            return "plain";
        case SimdPath::Sse2:
            return "sse2";
        case SimdPath::Avx2:
            break;
    }
    return "avx2";
}

}  // namespace tessarin
