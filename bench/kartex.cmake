qelpp_bench(bench_kartex SOURCES bench_kartex.cpp DEPS qelpp::kartex)
add_dependencies(bench_kartex kartex_module)
