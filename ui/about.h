// Where the about box points to: the maker's web site and the year-and-maker line.
#pragma once

namespace about {

// A reserved example domain: the program has no real site to point at.
inline constexpr char kWebAddress[] = "https://www.quillon.example";
inline constexpr char kYearAndMaker[] = "Copyright 2026 Quillon Software";

}  // namespace about
