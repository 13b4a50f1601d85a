quillon_add_bench(bench_departure SOURCES DepartureBench.cpp LIBS velkron_server)
target_include_directories(bench_departure PRIVATE ${CMAKE_SOURCE_DIR}/server/tests)
