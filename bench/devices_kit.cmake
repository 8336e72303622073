qelpp_bench(bench_fm_maximum SOURCES bench_fm_maximum.cpp DEPS qelpp::device_kit qelpp::calc)
