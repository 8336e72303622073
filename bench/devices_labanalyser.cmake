find_package(Qt6 REQUIRED COMPONENTS Widgets)
qelpp_bench(bench_labanalyser_silent SOURCES bench_labanalyser_silent.cpp
  DEPS qelpp::labanalyser qelpp::labanalyser_ui qelpp::probe qelpp::calc qelpp::resources Qt6::Widgets)
