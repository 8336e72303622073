qelpp_bench(bench_parameters SOURCES bench_parameters.cpp DEPS qelpp::import qelpp::parameters)
