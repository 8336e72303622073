qelpp_bench(bench_shell SOURCES bench_shell_startup.cpp DEPS qelpp::resources qelpp::dbcommon SQLite::SQLite3)
target_compile_definitions(bench_shell PRIVATE QELPP_PROGRAM="$<TARGET_FILE:qelpp>")
add_dependencies(bench_shell qelpp)
