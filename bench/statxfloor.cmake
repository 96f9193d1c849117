# SPDX-License-Identifier: MIT
# The index benchmark's floor: bench/index.sh compares an index search
# with one statx() of every folder split across threads, which
# ombrix-statxfloor times.
enable_language(C)
add_executable(ombrix-statxfloor ${CMAKE_CURRENT_LIST_DIR}/statxfloor.c)
find_package(Threads REQUIRED)
target_link_libraries(ombrix-statxfloor PRIVATE Threads::Threads)
target_compile_options(ombrix-statxfloor PRIVATE -O2)
