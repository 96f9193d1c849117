# SPDX-License-Identifier: MIT
# PE fixtures, built by the mingw-w64 cross compilers: the same DLL as PE32+
# and as PE32, each with a version resource, and an executable with neither
# exports nor version. Included by CMakeLists.txt after binary_fixtures
# exists; fixture_dir comes from there.
set(pe_dir ${CMAKE_CURRENT_SOURCE_DIR}/pe)
set(pe_dll_sources ${pe_dir}/ombrixfixture.cpp ${pe_dir}/ombrixfixture.def)
set(pe_outputs)

foreach(bits 64 32)
  if(bits EQUAL 64)
    set(triplet x86_64-w64-mingw32)
  else()
    set(triplet i686-w64-mingw32)
  endif()
  find_program(OMBRIX_MINGW${bits}_CXX NAMES ${triplet}-g++ ${triplet}-g++-posix ${triplet}-g++-win32)
  find_program(OMBRIX_MINGW${bits}_WINDRES NAMES ${triplet}-windres)
  if(NOT OMBRIX_MINGW${bits}_CXX OR NOT OMBRIX_MINGW${bits}_WINDRES)
    message(WARNING "${triplet}-g++ or -windres not found: the ${bits}-bit PE fixtures are not built")
    continue()
  endif()
  set(cxx ${OMBRIX_MINGW${bits}_CXX})
  set(resource ${CMAKE_CURRENT_BINARY_DIR}/ombrixfixture${bits}.res.o)
  set(dll ${fixture_dir}/ombrixfixture${bits}.dll)
  add_custom_command(
    OUTPUT ${resource}
    COMMAND ${OMBRIX_MINGW${bits}_WINDRES} -O coff -o ${resource} ${pe_dir}/ombrixfixture.rc
    DEPENDS ${pe_dir}/ombrixfixture.rc
    COMMENT "PE fixture resource ombrixfixture${bits}"
    VERBATIM)
  # Stripped and without the runtime DLLs, so the export table holds only
  # the fixture's own names.
  add_custom_command(
    OUTPUT ${dll}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${fixture_dir}
    COMMAND ${cxx} -shared -O1 -s -static-libgcc -o ${dll} ${pe_dll_sources} ${resource}
    DEPENDS ${pe_dll_sources} ${resource}
    COMMENT "PE fixture ombrixfixture${bits}.dll"
    VERBATIM)
  list(APPEND pe_outputs ${dll})
  if(bits EQUAL 64)
    set(exe ${fixture_dir}/ombrixplain64.exe)
    add_custom_command(
      OUTPUT ${exe}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${fixture_dir}
      COMMAND ${cxx} -O1 -s -o ${exe} ${pe_dir}/ombrixplain.cpp
      DEPENDS ${pe_dir}/ombrixplain.cpp
      COMMENT "PE fixture ombrixplain64.exe"
      VERBATIM)
    list(APPEND pe_outputs ${exe})
  endif()
endforeach()

add_custom_target(pe_fixtures DEPENDS ${pe_outputs})
add_dependencies(binary_fixtures pe_fixtures)

# The tests compare the reader with objdump; the test targets exist only
# once the including file is done.
find_program(OMBRIX_PE_OBJDUMP NAMES x86_64-w64-mingw32-objdump)
function(ombrix_pe_test_definitions)
  if(TARGET pe_test AND OMBRIX_PE_OBJDUMP)
    target_compile_definitions(pe_test PRIVATE OMBRIX_PE_OBJDUMP="${OMBRIX_PE_OBJDUMP}")
  endif()
endfunction()
cmake_language(DEFER CALL ombrix_pe_test_definitions)
