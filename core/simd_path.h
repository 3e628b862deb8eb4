// Which vector instructions the byte loops use: chosen once per process from what the processor
// has, the same bytes coming out of every path.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace tessarin {

enum class SimdPath {
    Plain,  // C++ alone, for any processor
    Sse2,   // every x86-64 processor
    Avx2,   // with AVX2 and BMI2
};

// The path of this process: the best the processor has, or the one TESSARIN_SIMD names
// ("plain", "sse2", "avx2") when the processor has it, so that each path can be run whole.
SimdPath ChosenSimdPath();

// Every path this processor can run, the plain one first.
std::span<const SimdPath> SimdPathsHere();

std::string_view SimdPathName(SimdPath path);

// Makes ChosenSimdPath give `path` (one of SimdPathsHere) from now on, for conversions begun
// and readers made after; std::nullopt gives the process's own choice back.
void OverrideSimdPath(std::optional<SimdPath> path);

}  // namespace tessarin
