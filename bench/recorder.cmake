quillon_add_bench(bench_recorder SOURCES RecorderBench.cpp PlayerSeekBench.cpp RecorderExportsBench.cpp
                  LIBS brisel_core brisel)
