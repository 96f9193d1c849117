# SPDX-License-Identifier: MIT
# What the file list holds per match: bench/walk.sh prints it.
add_executable(ombrix-listmemory ${CMAKE_CURRENT_LIST_DIR}/listmemory.cpp)
target_link_libraries(ombrix-listmemory PRIVATE ombrix)
target_include_directories(ombrix-listmemory PRIVATE ${PROJECT_SOURCE_DIR}/search)
