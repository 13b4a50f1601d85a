quillon_add_bench(bench_player_convert SOURCES PlayerConvertBench.cpp
                  LIBS brisel_play brisel_format video dorvan_core audiodevice Qt6::Widgets)
add_dependencies(bench_player_convert vcr_fixture)
target_compile_definitions(bench_player_convert PRIVATE VCR_FIXTURE_PROGRAM="$<TARGET_FILE:vcr_fixture>")
