qelpp_bench(bench_import SOURCES bench_kvf_read.cpp DEPS qelpp::import)
