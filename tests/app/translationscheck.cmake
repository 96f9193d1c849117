# SPDX-License-Identifier: MIT
# Fails when a translation kept in the repository is behind the sources: a
# text shown through tr() that it does not have, one it has that is no
# longer shown, or an entry left unfinished.
#   cmake -DLUPDATE=... -DTS_FILES=a.ts;b.ts -DSOURCES=a.cpp;b.h;dir -DWORK_DIR=...
#         [-DOPTIONS=lupdate's options] [-DUPDATE_TARGET=target that updates them] -P translationscheck.cmake
# SOURCES are the files, or folders, the update target reads, and OPTIONS
# the options it gives lupdate.
if(NOT UPDATE_TARGET)
  set(UPDATE_TARGET ombrixfind_lupdate)
endif()
if(NOT OPTIONS)
  set(OPTIONS -locations none -no-obsolete)
endif()
file(MAKE_DIRECTORY ${WORK_DIR})
set(failed FALSE)
foreach(ts ${TS_FILES})
  get_filename_component(name ${ts} NAME)
  set(copy ${WORK_DIR}/${name})
  configure_file(${ts} ${copy} COPYONLY)
  execute_process(COMMAND ${LUPDATE} -silent ${OPTIONS} ${SOURCES} -ts ${copy}
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(SEND_ERROR "lupdate failed on ${name}")
    set(failed TRUE)
    continue()
  endif()
  file(READ ${ts} kept)
  file(READ ${copy} current)
  if(NOT kept STREQUAL current)
    execute_process(COMMAND diff -u ${ts} ${copy})
    message(SEND_ERROR "${name} is behind the sources: run `cmake --build <build> --target ${UPDATE_TARGET}` "
                       "and translate what it adds")
    set(failed TRUE)
  endif()
  string(FIND "${kept}" "type=\"unfinished\"" unfinished)
  if(NOT unfinished EQUAL -1)
    message(SEND_ERROR "${name} has unfinished entries")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "translations out of date")
endif()
