qelpp_bench(bench_comm SOURCES bench_comm_transfer.cpp DEPS qelpp::comm)
