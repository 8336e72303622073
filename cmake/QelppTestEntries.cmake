# Included by ctest when a test program is newer than its entries: writes to OUT the ctest
# entries of the program EXE, one per test suite (the suite's cases share one process and its
# start-up), one per case for the suites named SEPARATE, and suites of more than CHUNK cases cut
# into entries of at most CHUNK cases. Also reads WORKDIR and TIMEOUT.

execute_process(COMMAND ${EXE} --gtest_list_tests
                WORKING_DIRECTORY ${WORKDIR}
                TIMEOUT 60
                OUTPUT_VARIABLE listing
                RESULT_VARIABLE result)
# A program that cannot list its tests (being linked, say) is one failing entry that lists them
# again; its entries are made at the next run.
if(NOT result EQUAL 0)
  get_filename_component(program ${EXE} NAME_WE)
  add_test(${program}_LIST_FAILED ${EXE} --gtest_list_tests)
  set(LISTED FALSE)
  return()
endif()

# Suites in order, each with its cases; names hold no ';', '[' or ']' (checked below).
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #]+)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    list(APPEND suites ${suite})
    set(cases_${suite})
  elseif(line MATCHES "^  ([^ #]+)" AND DEFINED suite)
    list(APPEND cases_${suite} ${CMAKE_MATCH_1})
  endif()
endforeach()

# An entry of several cases is named by its program too: two programs may have a suite each of
# one name.
get_filename_component(program ${EXE} NAME_WE)
set(properties "TIMEOUT ${TIMEOUT} ENVIRONMENT QT_QPA_PLATFORM=offscreen WORKING_DIRECTORY [==[${WORKDIR}]==]")
set(script "")
# One entry: `name` runs the cases the gtest filter `filter` selects. A lone case that skips
# itself shows as skipped; an entry of several cases passes when none of them fails.
macro(add_entry name filter lone)
  if("${name}${filter}" MATCHES "[][;]")
    message(FATAL_ERROR "Test name ${name} (${filter}) holds a bracket or ';'")
  endif()
  string(APPEND script "add_test([==[${name}]==] [==[${EXE}]==] [==[--gtest_filter=${filter}]==])\n")
  string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES ${properties}")
  if(${lone} STREQUAL "lone")
    string(APPEND script " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
  endif()
  string(APPEND script ")\n")
endmacro()

foreach(suite IN LISTS suites)
  set(cases ${cases_${suite}})
  list(LENGTH cases count)
  string(REGEX REPLACE "^[^/]*/" "" bare ${suite})
  list(FIND SEPARATE "${bare}" separate)
  if(NOT separate EQUAL -1 OR count EQUAL 1)
    foreach(case IN LISTS cases)
      add_entry(${suite}.${case} ${suite}.${case} lone)
    endforeach()
  elseif(CHUNK GREATER 0 AND count GREATER CHUNK)
    # Parts of about equal size, in the order the cases are listed.
    math(EXPR parts "(${count} + ${CHUNK} - 1) / ${CHUNK}")
    set(part 1)
    set(index 0)
    while(part LESS_EQUAL parts)
      math(EXPR end "${count} * ${part} / ${parts}")
      set(filter "")
      while(index LESS end)
        list(GET cases ${index} case)
        string(APPEND filter "${suite}.${case}:")
        math(EXPR index "${index} + 1")
      endwhile()
      string(REGEX REPLACE ":$" "" filter "${filter}")
      add_entry(${program}/${suite}:${part} "${filter}" part)
      math(EXPR part "${part} + 1")
    endwhile()
  else()
    add_entry(${program}/${suite} "${suite}.*" suite)
  endif()
endforeach()
file(WRITE ${OUT} "${script}")
