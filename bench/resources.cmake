qelpp_bench(bench_resources SOURCES bench_sqlscript.cpp DEPS qelpp::resources qelpp::dbcommon)
