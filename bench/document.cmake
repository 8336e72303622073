find_package(Qt6 REQUIRED COMPONENTS Widgets)
qelpp_bench(bench_document SOURCES bench_document.cpp
  DEPS qelpp::document qelpp::views_ui qelpp::resources SQLite::SQLite3 Qt6::Widgets)
qelpp_bench(bench_kvf_road SOURCES bench_kvf_road.cpp
  DEPS qelpp::document_ui qelpp::calc qelpp::probe qelpp::device_kit qelpp::views_ui qelpp::resources SQLite::SQLite3 Qt6::Widgets)
