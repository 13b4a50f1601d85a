find_package(Qt6 REQUIRED COMPONENTS Widgets)
quillon_add_bench(bench_whiteboard SOURCES WhiteboardBench.cpp LIBS brisel_whiteboard)
