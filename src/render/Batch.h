#pragma once

#include "render/CommandLine.h"
#include "render/Plan.h"

#include <string>
#include <vector>

namespace mailsheet::render {

// The jobs of the command line and of the lists, in that order. Throws Error
// for a list that cannot be read.
std::vector<std::string> allJobs(const Options& o);

// Renders every job of the plan on the workers: fonts and settings loaded
// once, the picture read once, the manifest kept, each job's outcome reported
// as it finishes (paths on standard output, failures on standard error), the
// written files brought to the disk once at the end. argv is the program's,
// for each worker's application object. Returns the exit status: 0 when
// every job has its output, else 1.
int renderBatch(const Options& options, Plan plan, char** argv);

} // namespace mailsheet::render
