qelpp_bench(bench_comm SOURCES bench_comm_transfer.cpp DEPS qelpp::comm)
# The simulated probe on a serial line, for measuring the running program (bench/live_program.sh).
add_executable(probe_on_line probe_on_line.cpp)
target_link_libraries(probe_on_line PRIVATE qelpp::comm)
target_include_directories(probe_on_line PRIVATE ${PROJECT_SOURCE_DIR}/tests)
qelpp_target_options(probe_on_line)
