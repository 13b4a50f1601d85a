quillon_add_bench(bench_recorder SOURCES RecorderBench.cpp PlayerSeekBench.cpp RecorderExportsBench.cpp
                  LIBS brisel_core brisel)
# The played chat pane on Qt's offscreen platform.
quillon_add_bench(bench_play_chat SOURCES PlayChatBench.cpp LIBS brisel_play)
