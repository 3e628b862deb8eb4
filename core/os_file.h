// The platform layer for files, by concern: the core and the settings reach the file system
// through these headers alone. Including this one brings in all of them.
#pragma once

#include "file_descriptor.h"  // owning descriptors, retrying interrupted calls, writing whole
#include "file_open.h"        // opening with locks, syncing
#include "file_status.h"      // the one status query and the rules built on it
#include "process_start.h"    // standard descriptors, signals and limits set at start-up
#include "system_error.h"     // the system's error numbers mapped to the program's codes
