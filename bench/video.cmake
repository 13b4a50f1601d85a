quillon_add_bench(bench_video_picture SOURCES VideoPictureBench.cpp LIBS video_core)
quillon_add_bench(bench_video_draw SOURCES VideoDrawBench.cpp LIBS video_core video_qthost)
pkg_check_modules(VIDEO_BENCH_FFMPEG REQUIRED IMPORTED_TARGET libavcodec libswscale libavutil)
# The memory host is built for tests only; the stream benchmarks present into it too.
quillon_add_bench(bench_video_stream
    SOURCES VideoStreamBench.cpp ${CMAKE_SOURCE_DIR}/video/memoryhost/MemoryWindowHost.cpp
    LIBS video_encode video_decode video_core PkgConfig::VIDEO_BENCH_FFMPEG)
target_include_directories(bench_video_stream PRIVATE ${CMAKE_SOURCE_DIR}/video/memoryhost)
