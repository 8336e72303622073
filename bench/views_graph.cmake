qelpp_bench(bench_views_graph SOURCES bench_graph_redraw.cpp DEPS qelpp::views_graph)
