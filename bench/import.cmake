qelpp_bench(bench_import SOURCES bench_kvf_read.cpp DEPS qelpp::import)
qelpp_bench(bench_kvf_import SOURCES bench_kvf_import.cpp DEPS qelpp::import SQLite::SQLite3)
