# Settings writes: a save of the terminal's 24 values as one write and as one
# write each, beside a single value's write measured in the same run.
quillon_add_bench(bench_profile_file SOURCES ProfileFileBench.cpp LIBS quillon_platform)
