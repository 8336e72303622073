# Shared settings for the project's own targets.

function(qelpp_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wno-unused-parameter)
  if(QELPP_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
  if(QELPP_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
  if(QELPP_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PUBLIC -fsanitize=thread)
  endif()
endfunction()

# Include roots: a library sees its own folder and, through what it links, the folders below.
# Its include root is build/include/<name>, holding a link named like its folder (e.g.
# build/include/views_graph/views/graph) to the source folder, without the subfolders that are
# libraries of their own (ui/, views/graph); so "views/ui/X.h" is found only by a library that
# links views_ui. qelpp_stage_include_roots() makes the links once every library is known.
set(QELPP_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include)

# qelpp_library(<name> [SHARED] [FOLDER <subfolder>] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# The library's folder is the current source folder, or its FOLDER below it (e.g. ui).
function(qelpp_library name)
  cmake_parse_arguments(ARG "SHARED" "FOLDER" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  add_library(qelpp::${name} ALIAS ${name})
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_FOLDER)
    set(folder ${folder}/${ARG_FOLDER})
  endif()
  set_property(GLOBAL APPEND PROPERTY QELPP_LIBRARY_FOLDERS ${name}:${folder})
  target_include_directories(${name} PUBLIC ${QELPP_INCLUDE_ROOTS}/${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  qelpp_target_options(${name})
endfunction()

# Links <dest> to the source folder <folder>; where libraries of their own lie below it (listed in
# <owned>), <dest> is a folder of links to its entries instead, leaving those libraries out.
function(qelpp_stage_folder folder dest owned)
  set(nested FALSE)
  foreach(other IN LISTS owned)
    string(FIND "${other}" "${folder}/" at)
    if(at EQUAL 0)
      set(nested TRUE)
    endif()
  endforeach()
  if(NOT nested)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${dest} SYMBOLIC)
    return()
  endif()
  file(MAKE_DIRECTORY ${dest})
  # A file added to the folder re-runs the configuration, so its link appears.
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS
       RELATIVE ${PROJECT_SOURCE_DIR}/${folder} ${PROJECT_SOURCE_DIR}/${folder}/*)
  foreach(entry IN LISTS entries)
    if(NOT "${folder}/${entry}" IN_LIST owned)
      qelpp_stage_folder(${folder}/${entry} ${dest}/${entry} "${owned}")
    endif()
  endforeach()
endfunction()

# Makes every library's include root; called once after the last library.
function(qelpp_stage_include_roots)
  get_property(libraries GLOBAL PROPERTY QELPP_LIBRARY_FOLDERS)
  set(folders)
  foreach(entry IN LISTS libraries)
    string(REGEX REPLACE "^[^:]*:" "" folder ${entry})
    if(folder IN_LIST folders)
      message(FATAL_ERROR "Two libraries have the folder ${folder}; a ui library needs FOLDER ui")
    endif()
    list(APPEND folders ${folder})
  endforeach()
  # Made afresh each time, so a removed file or library leaves no link behind (links are
  # removed, never followed).
  file(REMOVE_RECURSE ${QELPP_INCLUDE_ROOTS})
  foreach(entry IN LISTS libraries)
    string(REGEX MATCH "^[^:]*" name ${entry})
    string(REGEX REPLACE "^[^:]*:" "" folder ${entry})
    list(REMOVE_ITEM folders ${folder})
    get_filename_component(parent ${QELPP_INCLUDE_ROOTS}/${name}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    qelpp_stage_folder(${folder} ${QELPP_INCLUDE_ROOTS}/${name}/${folder} "${folders}")
    list(APPEND folders ${folder})
  endforeach()
endfunction()

# qelpp_test(<name> SOURCES ... DEPS ... [TIMEOUT <s>] [SEPARATE <suite>...] [LONG <suite>...]):
# one GoogleTest binary per folder. Its ctest entries are made from the binary's list of tests
# (cmake/QelppTestEntries.cmake): one per case for the suites named SEPARATE (long cases), one
# per suite named LONG (cases that wait on lines and clocks), such a suite of more than
# QELPP_TEST_CHUNK cases in parts, so that long suites spread over the cores; the other suites,
# whose time is mostly the start-up, share entries of at most QELPP_TEST_JOIN cases.
set(QELPP_TEST_CHUNK 10 CACHE STRING "Most cases of a long test suite run in one process")
set(QELPP_TEST_JOIN 40 CACHE STRING "Most cases of short test suites run in one process")
function(qelpp_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;SEPARATE;LONG" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/HangReport.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name} PRIVATE QELPP_TEST_BINARY_DIR="${CMAKE_BINARY_DIR}")
  qelpp_target_options(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # No test holds a lock: each serial-line test has its own pseudo-terminal pair, so all run
  # side by side. ctest makes the entries from the program's list of tests when the program is
  # newer than them.
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_include.cmake)
  set(script ${PROJECT_SOURCE_DIR}/cmake/QelppTestEntries.cmake)
  file(GENERATE OUTPUT ${include} CONTENT
"set(EXE [==[$<TARGET_FILE:${name}>]==])
set(OUT [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_entries.cmake]==])
set(WORKDIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(TIMEOUT ${ARG_TIMEOUT})
set(SEPARATE ${ARG_SEPARATE})
set(LONG ${ARG_LONG})
set(CHUNK ${QELPP_TEST_CHUNK})
set(JOIN ${QELPP_TEST_JOIN})
if(NOT EXISTS \${EXE})
  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)
else()
  set(LISTED TRUE)
  if(NOT EXISTS \${OUT} OR \${EXE} IS_NEWER_THAN \${OUT} OR [==[${script}]==] IS_NEWER_THAN \${OUT}
     OR \${CMAKE_CURRENT_LIST_FILE} IS_NEWER_THAN \${OUT})
    include([==[${script}]==])
  endif()
  if(LISTED)
    include(\${OUT})
  endif()
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()
