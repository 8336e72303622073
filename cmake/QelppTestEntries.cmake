# Included by ctest when a test program is newer than its entries: writes to OUT the ctest
# entries of the program EXE: one per case for the suites named SEPARATE; one per suite named
# LONG (their cases wait on lines and clocks), such a suite of more than CHUNK cases cut into
# entries of at most CHUNK cases; the other suites, whose time is mostly the process's start-up,
# packed in their order into entries of at most JOIN cases. Also reads WORKDIR and TIMEOUT.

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

# Entries of the suites cut into parts of about equal size, in the order the cases are listed.
macro(add_parts suite cases limit)
  list(LENGTH ${cases} count)
  math(EXPR parts "(${count} + ${limit} - 1) / ${limit}")
  set(part 1)
  set(index 0)
  while(part LESS_EQUAL parts)
    math(EXPR end "${count} * ${part} / ${parts}")
    set(filter "")
    while(index LESS end)
      list(GET ${cases} ${index} case)
      string(APPEND filter "${suite}.${case}:")
      math(EXPR index "${index} + 1")
    endwhile()
    string(REGEX REPLACE ":$" "" filter "${filter}")
    add_entry(${program}/${suite}:${part} "${filter}" part)
    math(EXPR part "${part} + 1")
  endwhile()
endmacro()

# The pack of short suites gathered so far becomes one entry.
set(packed)
set(packed_count 0)
macro(flush_pack)
  list(LENGTH packed suites_packed)
  if(suites_packed EQUAL 1 AND packed_count EQUAL 1)
    add_entry(${packed}.${cases_${packed}} ${packed}.${cases_${packed}} lone)
  elseif(suites_packed EQUAL 1)
    add_entry(${program}/${packed} "${packed}.*" suite)
  elseif(suites_packed GREATER 1)
    list(GET packed 0 first)
    list(GET packed -1 last)
    list(JOIN packed ".*:" filter)
    add_entry(${program}/${first}..${last} "${filter}.*" pack)
  endif()
  set(packed)
  set(packed_count 0)
endmacro()

foreach(suite IN LISTS suites)
  set(cases ${cases_${suite}})
  list(LENGTH cases count)
  string(REGEX REPLACE "^[^/]*/" "" bare ${suite})
  list(FIND SEPARATE "${bare}" separate)
  list(FIND LONG "${bare}" long)
  if(NOT separate EQUAL -1)
    foreach(case IN LISTS cases)
      add_entry(${suite}.${case} ${suite}.${case} lone)
    endforeach()
  elseif(long EQUAL -1 AND JOIN GREATER 0 AND count GREATER JOIN)
    add_parts(${suite} cases ${JOIN})
  elseif(long EQUAL -1 AND JOIN GREATER 0)
    math(EXPR total "${packed_count} + ${count}")
    if(total GREATER JOIN)
      flush_pack()
    endif()
    list(APPEND packed ${suite})
    math(EXPR packed_count "${packed_count} + ${count}")
  elseif(count EQUAL 1)
    add_entry(${suite}.${cases} ${suite}.${cases} lone)
  elseif(CHUNK GREATER 0 AND count GREATER CHUNK)
    add_parts(${suite} cases ${CHUNK})
  else()
    add_entry(${program}/${suite} "${suite}.*" suite)
  endif()
endforeach()
flush_pack()
file(WRITE ${OUT} "${script}")
