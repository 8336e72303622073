qelpp_bench(bench_model SOURCES bench_import_model.cpp DEPS qelpp::model SQLite::SQLite3)
qelpp_bench(bench_measurement_model SOURCES bench_measurement_model.cpp DEPS qelpp::model SQLite::SQLite3)
qelpp_bench(bench_scale SOURCES bench_scale.cpp DEPS qelpp::model SQLite::SQLite3)
qelpp_bench(bench_database_check SOURCES bench_database_check.cpp DEPS qelpp::model SQLite::SQLite3)
