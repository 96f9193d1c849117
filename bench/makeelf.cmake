# SPDX-License-Identifier: MIT
# A crafted shared object with millions of exports, for bigexports.sh.
add_executable(ombrix-makeelf ${CMAKE_CURRENT_LIST_DIR}/makeelf.cpp)
