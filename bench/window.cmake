quillon_add_bench(bench_window SOURCES WindowBench.cpp LIBS quillon_client_window)
# The video area over the Qt window host beside the memory host, with the video library's renders.
quillon_add_bench(bench_video_area
    SOURCES VideoAreaBench.cpp ${CMAKE_SOURCE_DIR}/video/memoryhost/MemoryWindowHost.cpp
    LIBS quillon_client_window video_decode video_encode video_core)
target_include_directories(bench_video_area PRIVATE ${CMAKE_SOURCE_DIR}/video/memoryhost)
