# SPDX-License-Identifier: MIT
# The details window opened on a large library: see details.sh.
if(TARGET ombrixfind)
  add_executable(details_bench ${CMAKE_CURRENT_LIST_DIR}/details_bench.cpp)
  target_link_libraries(details_bench PRIVATE ombrixfind itemdetails)
endif()
