# SPDX-License-Identifier: MIT
# The walk benchmark's floor: bench/walk.sh compares the search with the
# plainest parallel getdents walk, which ombrix-floor is.
enable_language(C)
add_executable(ombrix-floor ${CMAKE_CURRENT_LIST_DIR}/floor.c)
find_package(Threads REQUIRED)
target_link_libraries(ombrix-floor PRIVATE Threads::Threads)
target_compile_options(ombrix-floor PRIVATE -O2)
