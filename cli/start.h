// What tessarin-convert sets up before it does anything else.
#pragma once

#include "process_start.h"

namespace tessarin::cli {

// Opens /dev/null on a closed standard descriptor (before anything else is opened, so that no
// file of ours takes its place), lets a closed pipe and the file size limit fail a write instead
// of ending the program, makes the ending signals remove a named temporary output, and raises
// the open file limit for many inputs. Gives which standard descriptors were closed.
StandardDescriptors StartProcess();

}  // namespace tessarin::cli
