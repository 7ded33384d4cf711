#pragma once

// A mode a benchmark program runs instead of its benchmarks (a child process
// it starts itself), given the command line once the Qt application exists:
// a result of 0 or more ends the program with it, a negative one runs the
// benchmarks. Set before main, by a static initializer of that benchmark.
using QtBenchmarkChildMode = int (*)(int argc, char** argv);
extern QtBenchmarkChildMode qtBenchmarkChildMode;
