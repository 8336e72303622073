qelpp_bench(bench_dbcommon SOURCES bench_datatable_insert.cpp DEPS qelpp::dbcommon SQLite::SQLite3)
