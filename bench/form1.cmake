# SPDX-License-Identifier: MIT
# The search window over a large tree: see form1.sh.
if(TARGET ombrixfind AND TARGET Qt6::Test)
  add_executable(form1_bench ${CMAKE_CURRENT_LIST_DIR}/form1_bench.cpp)
  target_link_libraries(form1_bench PRIVATE ombrixfind Qt6::Test)
endif()
