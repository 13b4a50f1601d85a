quillon_add_bench(bench_server_db SOURCES ServerDbBench.cpp LIBS velkron_db)
target_compile_definitions(bench_server_db PRIVATE QUILLON_DB_SCHEMA="${CMAKE_SOURCE_DIR}/assets/server/quillon-db.sql")
