find_package(Qt6 REQUIRED COMPONENTS Widgets)
qelpp_bench(bench_probe_lines SOURCES bench_probe_lines.cpp
  DEPS qelpp::probe qelpp::probe_ui qelpp::calc qelpp::resources SQLite::SQLite3 Qt6::Widgets)
