qelpp_bench(bench_views_graph SOURCES bench_graph_redraw.cpp DEPS qelpp::views_graph)
qelpp_bench(bench_views_graph_document SOURCES bench_graph_document.cpp
  DEPS qelpp::views_graph qelpp::resources SQLite::SQLite3)
