# SPDX-License-Identifier: MIT
# The search benchmark: bench/find.sh times `ombrix find` on a tree that
# ombrix-maketree makes.
add_executable(ombrix-maketree ${CMAKE_CURRENT_LIST_DIR}/maketree.cpp)
