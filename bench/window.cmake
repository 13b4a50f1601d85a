quillon_add_bench(bench_window SOURCES WindowBench.cpp LIBS quillon_client_window)
# The video area over the Qt window host beside the memory host, with the video library's renders.
quillon_add_bench(bench_video_area
    SOURCES VideoAreaBench.cpp ${CMAKE_SOURCE_DIR}/video/memoryhost/MemoryWindowHost.cpp
    LIBS quillon_client_window video_decode video_encode video_core)
target_include_directories(bench_video_area PRIVATE ${CMAKE_SOURCE_DIR}/video/memoryhost)
# Participants joining through the command receiver into the left panel's list,
# beside the same joins into the participant registry alone.
quillon_add_bench(bench_participant_list SOURCES ParticipantListBench.cpp LIBS quillon_client_window)
target_include_directories(bench_participant_list PRIVATE ${CMAKE_SOURCE_DIR}/client/core/tests)
target_compile_definitions(bench_participant_list PRIVATE QUILLON_DIST_FOLDER="${QUILLON_DIST_DIR}")
if(TARGET skins)
    add_dependencies(bench_participant_list skins)
endif()
