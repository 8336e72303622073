find_package(Qt6 REQUIRED COMPONENTS Widgets)
qelpp_bench(bench_handheld_download SOURCES bench_handheld_download.cpp
  DEPS qelpp::handheld qelpp::handheld_ui qelpp::calc qelpp::resources SQLite::SQLite3 Qt6::Widgets)
