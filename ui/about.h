// Who makes Tessarin and where to find them: the one place these texts are written.
#pragma once

namespace about {

inline constexpr char kProductName[] = "Tessarin";
inline constexpr char kMakerName[] = "Quillon Software";
// A reserved example domain: the program has no real site to point at.
inline constexpr char kWebAddress[] = "https://www.quillon.example";
inline constexpr char kYearAndMaker[] = "Copyright 2026 Quillon Software";

}  // namespace about
