# The terminal's processor load while sending and playing, beside libkelvane.so driven alone.
if(TARGET velkron AND TARGET AvPeer AND TARGET quillon_termclient_frame)
    quillon_add_bench(bench_termclient
        SOURCES termclient_bench.cpp
        LIBS quillon_termclient_frame quillon_client_av falquin audiodevice video_capture)
    target_include_directories(bench_termclient PRIVATE ${CMAKE_SOURCE_DIR}/tests/e2e)
    target_compile_definitions(bench_termclient PRIVATE
        VELKRON_PROGRAM="$<TARGET_FILE:velkron>" AV_PEER_PROGRAM="$<TARGET_FILE:AvPeer>")
    add_dependencies(bench_termclient velkron AvPeer)
endif()
