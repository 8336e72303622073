find_package(Eigen3 3.3 REQUIRED NO_MODULE)
qelpp_bench(bench_calc SOURCES bench_fit_engine.cpp DEPS qelpp::calc Eigen3::Eigen)
qelpp_bench(bench_calc_frame SOURCES bench_calc_frame.cpp DEPS qelpp::calc qelpp::probe qelpp::device_kit SQLite::SQLite3)
qelpp_bench(bench_missing_results SOURCES bench_missing_results.cpp DEPS qelpp::calc qelpp::probe SQLite::SQLite3)
