find_package(Qt6 REQUIRED COMPONENTS Widgets)
qelpp_bench(bench_online_soak SOURCES bench_online_soak.cpp
  DEPS qelpp::online qelpp::calc qelpp::resources SQLite::SQLite3 Qt6::Widgets)
