qelpp_bench(bench_model SOURCES bench_import_model.cpp DEPS qelpp::model SQLite::SQLite3)
qelpp_bench(bench_measurement_model SOURCES bench_measurement_model.cpp DEPS qelpp::model SQLite::SQLite3)
qelpp_bench(bench_scale SOURCES bench_scale.cpp DEPS qelpp::model SQLite::SQLite3)
qelpp_bench(bench_refused_results SOURCES bench_refused_results.cpp DEPS qelpp::model)
