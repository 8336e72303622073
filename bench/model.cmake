qelpp_bench(bench_model SOURCES bench_import_model.cpp DEPS qelpp::model SQLite::SQLite3)
