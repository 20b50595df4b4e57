# The reload watcher's latency benchmark (bench/watcher_latency.cpp): `watcher_bench [rounds]`.
add_executable(watcher_bench EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/bench/watcher_latency.cpp)
target_compile_options(watcher_bench PRIVATE ${OSTREL_WARNINGS})
target_link_libraries(watcher_bench PRIVATE ostrel_core)

# One watch cycle's set-up on a large tree: `watcher_rewatch_bench [folders] [rounds]`.
add_executable(watcher_rewatch_bench EXCLUDE_FROM_ALL
               ${CMAKE_CURRENT_SOURCE_DIR}/bench/watcher_rewatch.cpp)
target_compile_options(watcher_rewatch_bench PRIVATE ${OSTREL_WARNINGS})
target_link_libraries(watcher_rewatch_bench PRIVATE ostrel_core)
