qelpp_bench(bench_lost_line SOURCES bench_lost_line.cpp DEPS qelpp::device_frame)
