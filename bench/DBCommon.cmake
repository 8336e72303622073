qelpp_bench(bench_dbcommon SOURCES bench_datatable_insert.cpp DEPS qelpp::dbcommon SQLite::SQLite3)
# Not a benchmark: counts the inserts another process's brief holds refuse after a long one.
add_executable(held_file_inserts held_file_inserts.cpp)
target_link_libraries(held_file_inserts PRIVATE qelpp::dbcommon SQLite::SQLite3)
target_include_directories(held_file_inserts PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(held_file_inserts PRIVATE QELPP_TEMP_ON_DISK)
qelpp_target_options(held_file_inserts)
