# The redraw draws with the tests' fonts, which need a QApplication.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
qelpp_bench(bench_views_graph SOURCES bench_graph_redraw.cpp DEPS qelpp::views_graph Qt6::Widgets)
qelpp_bench(bench_views_graph_document SOURCES bench_graph_document.cpp
  DEPS qelpp::views_graph qelpp::resources SQLite::SQLite3)
