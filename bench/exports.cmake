# SPDX-License-Identifier: MIT
# Reading every export name of a large library: see exports.sh.
add_executable(ombrix-exports ${CMAKE_CURRENT_LIST_DIR}/exports.cpp)
target_link_libraries(ombrix-exports PRIVATE ombrix)
