# Target helpers shared by every folder, so that each folder's CMakeLists.txt
# stays a list of sources and links.

set(QUILLON_WARNINGS -Wall -Wextra -Wno-unused-parameter)
set(QUILLON_FUZZ_SECONDS 5 CACHE STRING "Seconds each fuzz target runs under CTest")
# CTest's fuzz runs start from this seed, so a failure in CI replays from its log;
# scripts/fuzz.sh runs the same targets with fresh seeds.
set(QUILLON_FUZZ_SEED 20261214 CACHE STRING "Seed of the input stream each fuzz target gets under CTest")

macro(quillon_apply_sanitizer)
    if(NOT QUILLON_SANITIZER STREQUAL "")
        # Sanitizer builds exist to run the tests: -O1 keeps the reports exact
        # and compiles about a third faster than -O2, line tables are all a
        # report needs, and lld links the many test programs in half the time.
        foreach(lang C CXX)
            string(REPLACE "-O2 -g" "-O1 -g1" CMAKE_${lang}_FLAGS_RELWITHDEBINFO
                   "${CMAKE_${lang}_FLAGS_RELWITHDEBINFO}")
        endforeach()
        add_link_options(-fuse-ld=lld)
    endif()
    if(QUILLON_SANITIZER STREQUAL "address")
        add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                            -fno-sanitize-recover=undefined)
        add_link_options(-fsanitize=address,undefined)
    elseif(QUILLON_SANITIZER STREQUAL "thread")
        add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
        add_link_options(-fsanitize=thread)
    elseif(NOT QUILLON_SANITIZER STREQUAL "")
        message(FATAL_ERROR "QUILLON_SANITIZER must be empty, address or thread")
    endif()
endmacro()

function(_quillon_common_options target)
    target_compile_options(${target} PRIVATE ${QUILLON_WARNINGS})
endfunction()

# quillon_add_static_library(name SOURCES ... [LIBS ...] [PUBLIC_INCLUDE dir])
function(quillon_add_static_library name)
    cmake_parse_arguments(ARG "" "PUBLIC_INCLUDE" "SOURCES;LIBS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    _quillon_common_options(${name})
    _quillon_share_headers(${name} code)
    if(ARG_PUBLIC_INCLUDE)
        target_include_directories(${name} PUBLIC ${ARG_PUBLIC_INCLUDE})
    else()
        target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    endif()
    if(ARG_LIBS)
        target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    endif()
endfunction()

# quillon_add_shared_library(name OUTPUT_NAME out EXPORT_MAP file.map SOURCES ... [LIBS ...])
# The library lands in the program folder and exports only what its version
# script lists: -fvisibility=hidden alone still exports weak template instances.
function(quillon_add_shared_library name)
    cmake_parse_arguments(ARG "" "OUTPUT_NAME;EXPORT_MAP" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_EXPORT_MAP)
        message(FATAL_ERROR "${name}: a shared library needs its EXPORT_MAP")
    endif()
    add_library(${name} SHARED ${ARG_SOURCES})
    _quillon_common_options(${name})
    _quillon_share_headers(${name} code)
    set_target_properties(${name} PROPERTIES
        CXX_VISIBILITY_PRESET hidden
        C_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LIBRARY_OUTPUT_DIRECTORY ${QUILLON_DIST_DIR}
        BUILD_RPATH "$ORIGIN"
        LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_EXPORT_MAP})
    if(ARG_OUTPUT_NAME)
        set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
    endif()
    target_link_options(${name} PRIVATE
        -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/${ARG_EXPORT_MAP} -Wl,--no-undefined)
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    if(ARG_LIBS)
        target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    endif()
endfunction()

# quillon_add_program(name SOURCES ... [LIBS ...]): a program of the program folder.
function(quillon_add_program name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    _quillon_common_options(${name})
    _quillon_share_headers(${name} code)
    set_target_properties(${name} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${QUILLON_DIST_DIR}
        BUILD_RPATH "$ORIGIN")
    if(ARG_LIBS)
        target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    endif()
endfunction()

# Every library, program and test reuses precompiled standard, Qt and (for
# tests) GoogleTest headers: parsing them is a large share of a unit's compile
# time. GCC takes a precompiled header only where the macros and code model it
# was made with match, and the Qt modules a target sees bring their own, so
# each kind of target (test or not, program or library), set of Qt modules and
# set of the target's own options and visibility gets one host built with
# those flags. The hosts are chosen once every folder has declared its links.
# A unit whose flags still differ reads the headers itself (-Winvalid-pch says
# so): slower, never wrong.
# Some libraries' flags bring -pthread (which defines _REENTRANT) to the
# targets that reach them; giving it to every target and host keeps one
# precompiled header fit for all of them.
set(QUILLON_PRECOMPILED_STD_HEADERS
    <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem> <functional> <map> <memory> <mutex>
    <string> <thread> <vector>)

function(_quillon_header_options target)
    target_compile_options(${target} PRIVATE -pthread)
endfunction()

# kind: "test" (GoogleTest's headers too) or "code".
function(_quillon_share_headers name kind)
    # Clang refuses, rather than skips, a precompiled header whose macros
    # differ from the unit's, so there every unit reads its headers itself.
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        return()
    endif()
    _quillon_header_options(${name})
    set_property(GLOBAL APPEND PROPERTY QUILLON_HEADER_USERS ${name})
    set_property(TARGET ${name} PROPERTY QUILLON_HEADER_KIND ${kind})
    get_property(scheduled GLOBAL PROPERTY QUILLON_HEADERS_SCHEDULED)
    if(NOT scheduled)
        set_property(GLOBAL PROPERTY QUILLON_HEADERS_SCHEDULED ON)
        cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _quillon_assign_headers)
    endif()
endfunction()

# The Qt targets whose compile flags reach `target`: those it links and those
# the interfaces of what it links bring; links that only reach the linker
# ($<LINK_ONLY:...>) do not count.
function(_quillon_qt_closure target out)
    set(seen "")
    get_target_property(queue ${target} LINK_LIBRARIES)
    while(queue)
        list(POP_FRONT queue current)
        if(current MATCHES "^[$]<" OR current MATCHES "^::@" OR current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${current})
        if(TARGET ${current})
            get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
            if(interface)
                list(APPEND queue ${interface})
            endif()
        endif()
    endwhile()
    list(FILTER seen INCLUDE REGEX "^Qt6::")
    list(SORT seen)
    set(${out} "${seen}" PARENT_SCOPE)
endfunction()

function(_quillon_assign_headers)
    get_property(users GLOBAL PROPERTY QUILLON_HEADER_USERS)
    # Qt's imported targets belong to the folders that found them: find the
    # modules the targets reach here too, so that the closure and the hosts see them.
    set(components "")
    foreach(user IN LISTS users)
        _quillon_qt_closure(${user} qt)
        string(REGEX MATCHALL "Qt6::[A-Za-z]+" names "${qt}")
        foreach(target IN LISTS names)
            string(REGEX REPLACE "^Qt6::|Private$" "" component ${target})
            list(APPEND components ${component})
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES components)
    if(components)
        find_package(Qt6 REQUIRED COMPONENTS ${components})
    endif()

    set(test_source ${CMAKE_BINARY_DIR}/quillon_test_headers.cpp)
    file(CONFIGURE OUTPUT ${test_source}
         CONTENT "// Host of the test programs' precompiled headers; its main is gtest_main's.\n")
    set(code_source ${CMAKE_BINARY_DIR}/quillon_code_headers.cpp)
    file(CONFIGURE OUTPUT ${code_source}
         CONTENT "// Host of the precompiled headers of the libraries and programs; never linked into them.\nint main() { return 0; }\n")
    foreach(user IN LISTS users)
        get_target_property(kind ${user} QUILLON_HEADER_KIND)
        get_target_property(type ${user} TYPE)
        _quillon_qt_closure(${user} qt)
        string(REPLACE "Qt6::" "" suffix "${qt}")
        string(REPLACE ";" "_" suffix "${suffix}")
        # The target's own options and visibility reach code GCC does not
        # check against the precompiled header: they must be the host's too.
        get_target_property(options ${user} COMPILE_OPTIONS)
        get_target_property(visibility ${user} CXX_VISIBILITY_PRESET)
        get_target_property(inlines ${user} VISIBILITY_INLINES_HIDDEN)
        set(shape library)
        if(type STREQUAL "EXECUTABLE")
            set(shape program)
        endif()
        string(MD5 flavour "${shape};${options};${visibility};${inlines}")
        string(SUBSTRING ${flavour} 0 8 flavour)
        set(host quillon_${kind}_headers_${flavour})
        if(suffix)
            set(host ${host}_${suffix})
        endif()
        if(NOT TARGET ${host})
            set(headers ${QUILLON_PRECOMPILED_STD_HEADERS})
            if(kind STREQUAL "test")
                add_executable(${host} EXCLUDE_FROM_ALL ${test_source})
                target_link_libraries(${host} PRIVATE ${qt} GTest::gtest GTest::gmock GTest::gtest_main)
                list(APPEND headers <gtest/gtest.h>)
            elseif(shape STREQUAL "program")
                add_executable(${host} EXCLUDE_FROM_ALL ${code_source})
                target_link_libraries(${host} PRIVATE ${qt})
            else()
                # Static and shared libraries compile alike (-fPIC); the host is never linked.
                add_library(${host} STATIC EXCLUDE_FROM_ALL ${code_source})
                target_link_libraries(${host} PRIVATE ${qt})
            endif()
            set_target_properties(${host} PROPERTIES COMPILE_OPTIONS "${options}")
            if(visibility)
                set_target_properties(${host} PROPERTIES CXX_VISIBILITY_PRESET ${visibility})
            endif()
            if(inlines)
                set_target_properties(${host} PROPERTIES VISIBILITY_INLINES_HIDDEN ${inlines})
            endif()
            if("Qt6::Core" IN_LIST qt)
                list(APPEND headers <QtCore/QCoreApplication> <QtCore/QObject> <QtCore/QString>)
            endif()
            if("Qt6::Gui" IN_LIST qt)
                list(APPEND headers <QtGui/QImage> <QtGui/QPainter>)
            endif()
            if("Qt6::Widgets" IN_LIST qt)
                list(APPEND headers <QtWidgets/QApplication> <QtWidgets/QWidget>)
            endif()
            target_precompile_headers(${host} PRIVATE ${headers})
        endif()
        target_precompile_headers(${user} REUSE_FROM ${host})
    endforeach()
endfunction()

# quillon_add_test(name SOURCES ... [LIBS ...] [LABELS unit|integration|gui|e2e [tsan]]
#                  [SERIAL | ALMOST_ALONE] [SIDE_BY_SIDE] [LOCK ...] [COST seconds]
#                  [TIMEOUT seconds])
# Every GoogleTest case becomes one CTest test carrying the labels. "tsan" marks
# the Qt-free threading tests that the ThreadSanitizer build runs. SERIAL runs
# the program's tests alone, each after every running test has ended: for
# those that count what every process of the machine changes, and for the
# crowds of the sanitizer build's velkron, whose time bounds allow for an
# idle machine. ALMOST_ALONE takes every core but one (PROCESSORS): such
# tests run one at a time, and beside each, one other test of the suite at
# most, rather than the whole run waiting idle on scenarios that mostly wait
# on the clock.
# SIDE_BY_SIDE makes the program one CTest test that runs all its tests at
# once, each in a process of its own (tests/support/side_by_side.py): for
# scenarios that mostly wait on the clock and share nothing but the machine.
# LOCK names the resources the program's tests hold while they run, so that no
# two tests holding one run at once: "realtime_playback" for tests that play and
# capture in real time, which starve each other's clocks when started side by
# side; "video_ports" for tests that take UDP ports from 10000 up (the server's
# video channels, the clients' media ports), the lowest free first, in a range
# every process of the machine shares, where some tests expect the very port a
# channel just let go; "terminal_instances" for tests that start the terminal
# program, of which a user may run two. COST, the seconds
# one of the tests takes, makes CTest start the longest first on a clean
# build (it has no times of earlier runs), so that they do not end the run
# alone.
function(quillon_add_test name)
    if(NOT QUILLON_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "SERIAL;ALMOST_ALONE;SIDE_BY_SIDE" "TIMEOUT;COST" "SOURCES;LIBS;LABELS;LOCK" ${ARGN})
    if(NOT ARG_LABELS)
        set(ARG_LABELS unit)
    endif()
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    _quillon_common_options(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
    _quillon_share_headers(${name} test)
    set(main_labels ${ARG_LABELS})
    list(REMOVE_ITEM main_labels tsan)
    list(LENGTH main_labels n)
    if(NOT n EQUAL 1)
        message(FATAL_ERROR "${name}: one of unit, integration, gui or e2e, optionally with tsan")
    endif()
    # Discovery at test time runs under the sanitizer options that scripts/test.sh sets.
    # Listing a sanitizer build's tests takes seconds on a loaded machine, and
    # a listing cut off by the time-out stops the whole run.
    set(properties LABELS ${main_labels} TIMEOUT ${ARG_TIMEOUT} RUN_SERIAL ${ARG_SERIAL})
    # A test holding a lock starts before those holding none, unless its
    # program says how long it takes: the tests of one lock run one after
    # another, and started last they end the run alone.
    if(ARG_COST)
        list(APPEND properties COST ${ARG_COST})
    elseif(ARG_LOCK)
        list(APPEND properties COST 5)
    endif()
    if(ARG_ALMOST_ALONE AND NOT ARG_SERIAL)
        cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
        math(EXPR all_but_one "${cores} - 1")
        if(all_but_one LESS 1)
            set(all_but_one 1)
        endif()
        list(APPEND properties PROCESSORS ${all_but_one})
    endif()
    if(ARG_SIDE_BY_SIDE)
        find_package(Python3 REQUIRED COMPONENTS Interpreter)
        # CTest's time-out kills the runner with SIGKILL: the runner stops
        # itself first, with 30 s left to end its tests and print their output.
        math(EXPR stop_after "${ARG_TIMEOUT} - 30")
        add_test(NAME ${name}
                 COMMAND Python3::Interpreter -B ${CMAKE_SOURCE_DIR}/tests/support/side_by_side.py
                         --stop-after ${stop_after} $<TARGET_FILE:${name}>)
        set_tests_properties(${name} PROPERTIES ${properties} RESOURCE_LOCK "${ARG_LOCK}")
    else()
        gtest_discover_tests(${name}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 300
            PROPERTIES ${properties})
    endif()
    # The discovery's properties reach each test as a flat list, which would
    # split a list of locks: a file read after the discovered tests sets them.
    if(ARG_LOCK AND NOT ARG_SIDE_BY_SIDE)
        set(lock_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_locks.cmake)
        file(WRITE ${lock_file}
             "if(${name}_TESTS)\n"
             "  set_tests_properties(\${${name}_TESTS} PROPERTIES RESOURCE_LOCK \"${ARG_LOCK}\")\n"
             "endif()\n")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${lock_file})
    endif()
    # The ThreadSanitizer build runs each threading test program whole, as one test.
    if("tsan" IN_LIST ARG_LABELS AND QUILLON_SANITIZER STREQUAL "thread")
        add_test(NAME tsan.${name} COMMAND ${name})
        set_tests_properties(tsan.${name} PROPERTIES LABELS tsan TIMEOUT 600 RESOURCE_LOCK "${ARG_LOCK}")
    endif()
endfunction()

# quillon_add_fuzz_target(name SOURCES ... [LIBS ...] CORPUS dir)
# The sources define LLVMFuzzerTestOneInput. With clang as the compiler this is
# a libFuzzer binary; otherwise it links a plain driver that replays the corpus
# and then feeds random and mutated inputs for a capped time. Either way CTest
# runs it for QUILLON_FUZZ_SECONDS from QUILLON_FUZZ_SEED, and a failing input
# is saved in the build folder's fuzz-artifacts/<name>/; it belongs in the corpus.
function(quillon_add_fuzz_target name)
    if(NOT QUILLON_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_CORPUS)
        message(FATAL_ERROR "fuzz target ${name} needs a CORPUS folder")
    endif()
    add_executable(${name} ${ARG_SOURCES})
    _quillon_common_options(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CORPUS})
    set(artifacts ${CMAKE_BINARY_DIR}/fuzz-artifacts/${name})
    file(MAKE_DIRECTORY ${artifacts})
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}-corpus)
        file(MAKE_DIRECTORY ${work})
        add_test(NAME fuzz.${name}
                 COMMAND ${name} -max_total_time=${QUILLON_FUZZ_SECONDS} -seed=${QUILLON_FUZZ_SEED}
                         -rss_limit_mb=2048 -artifact_prefix=${artifacts}/ ${work} ${corpus})
    else()
        target_link_libraries(${name} PRIVATE quillon_fuzz_driver)
        add_test(NAME fuzz.${name}
                 COMMAND ${name} --seconds=${QUILLON_FUZZ_SECONDS} --seed=${QUILLON_FUZZ_SEED}
                         --artifacts=${artifacts} ${corpus})
    endif()
    set_tests_properties(fuzz.${name} PROPERTIES LABELS "unit;fuzz" TIMEOUT 300)
endfunction()

# quillon_add_export_test(name TARGET lib SYMBOLS a b ...): a test that fails
# unless the shared library's dynamic symbol table defines exactly those names.
function(quillon_add_export_test name)
    if(NOT QUILLON_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "TARGET" "SYMBOLS" ${ARGN})
    string(REPLACE ";" "," expected "${ARG_SYMBOLS}")
    add_test(NAME ${name}
             COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${ARG_TARGET}> "-DEXPECTED=${expected}"
                     -P ${CMAKE_SOURCE_DIR}/cmake/CheckExports.cmake)
    set_tests_properties(${name} PROPERTIES LABELS unit)
endfunction()
