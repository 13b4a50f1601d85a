quillon_add_bench(bench_recorder SOURCES RecorderBench.cpp PlayerSeekBench.cpp LIBS brisel_core)
