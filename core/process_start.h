// What each program sets up first: its standard descriptors, the signals a file's size can
// raise, and the number of files it may hold open.
#pragma once

#include <cstddef>

namespace tessarin {

// Which of the standard descriptors 0, 1 and 2 were closed when the program started.
struct StandardDescriptors {
    bool InputClosed = false;
    bool OutputClosed = false;
    bool ErrorClosed = false;
};

// Opens /dev/null on each closed standard descriptor, so that no file the program opens later
// becomes standard input, output or error. Called first thing by each program.
StandardDescriptors OpenClosedStandardDescriptors();

// Writes to a file beyond the process's size limit fail with EFBIG instead of killing it.
void IgnoreFileSizeSignal();

// Raises the soft limit of open files to the hard limit, so that every input of a long list can
// be held open at once where the system allows.
void RaiseOpenFileLimit();
// How many more files this process may open now under its limit.
size_t OpenFileRoom();

}  // namespace tessarin
