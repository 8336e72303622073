# The redraw draws with the tests' fonts, which need a QApplication.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
qelpp_bench(bench_views_graph SOURCES bench_graph_redraw.cpp DEPS qelpp::views_graph Qt6::Widgets)
qelpp_bench(bench_views_graph_document SOURCES bench_graph_document.cpp
  DEPS qelpp::views_graph qelpp::resources SQLite::SQLite3)
# A live probe measurement into a document with its list, graph and summary open.
if(TARGET qelpp::probe_ui)
  qelpp_bench(bench_live_document SOURCES bench_live_document.cpp
    DEPS qelpp::probe qelpp::probe_ui qelpp::device_kit qelpp::calc qelpp::document qelpp::views_ui qelpp::views_graph_ui
         qelpp::resources SQLite::SQLite3 Qt6::Widgets)
endif()
