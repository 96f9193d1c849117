# SPDX-License-Identifier: MIT
# Crafted DLLs for exports.sh, made with the tests' PE image builder.
add_executable(ombrix-makepe ${CMAKE_CURRENT_LIST_DIR}/makepe.cpp)
target_include_directories(ombrix-makepe PRIVATE ${PROJECT_SOURCE_DIR}/tests/search/binary)
