quillon_add_bench(bench_crowd SOURCES CrowdBench.cpp LIBS velkron_server)
target_include_directories(bench_crowd PRIVATE ${CMAKE_SOURCE_DIR}/server/tests)
