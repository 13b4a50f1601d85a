# Audio and video latency between two participant processes through the real
# server program, beside plain UDP round trips of the same sizes.
if(TARGET velkron AND TARGET AvPeer)
    quillon_add_bench(bench_avmanager_e2e SOURCES avmanager_e2e_bench.cpp)
    target_include_directories(bench_avmanager_e2e PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e)
    target_compile_definitions(bench_avmanager_e2e PRIVATE
        VELKRON_PROGRAM="$<TARGET_FILE:velkron>" AV_PEER_PROGRAM="$<TARGET_FILE:AvPeer>")
    add_dependencies(bench_avmanager_e2e velkron AvPeer)
endif()
