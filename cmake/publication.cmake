# Benchmark of the select-and-pack step of a publication (bench/archive_bench.sh drives it).
add_executable(archive_bench ${CMAKE_CURRENT_SOURCE_DIR}/bench/archive_bench.cpp)
target_compile_options(archive_bench PRIVATE ${OSTREL_WARNINGS})
target_link_libraries(archive_bench PRIVATE ostrel_core)
