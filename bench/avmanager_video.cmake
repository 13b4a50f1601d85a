# Video through the real server program, and the send queue under a slow send thread.
if(TARGET velkron)
    quillon_add_bench(bench_avmanager_video
        SOURCES avmanager_video_bench.cpp
        LIBS kelvane_core video_codec quillon_client_core netchannel_stream)
    target_include_directories(bench_avmanager_video PRIVATE
        ${CMAKE_SOURCE_DIR}/avmanager/tests ${CMAKE_SOURCE_DIR}/video/decode/tests
        ${CMAKE_SOURCE_DIR}/tests/e2e)
    target_compile_definitions(bench_avmanager_video PRIVATE VELKRON_PROGRAM="$<TARGET_FILE:velkron>")
    add_dependencies(bench_avmanager_video velkron)
endif()
