# Benchmark driver of the streamed upload; built on demand only (bench/upload_memory.sh).
add_executable(bench_upload_memory EXCLUDE_FROM_ALL ${CMAKE_CURRENT_SOURCE_DIR}/bench/upload_memory.cpp)
target_link_libraries(bench_upload_memory PRIVATE ostrel_core)
