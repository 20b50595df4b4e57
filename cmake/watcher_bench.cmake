# The reload watcher's latency benchmark (bench/watcher_latency.cpp): `watcher_bench [rounds]`.
add_executable(watcher_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/bench/watcher_latency.cpp)
target_compile_options(watcher_bench PRIVATE ${OSTREL_WARNINGS})
target_link_libraries(watcher_bench PRIVATE ostrel_core)
