# Shared build settings for every target of the project.

add_library(qv_warnings INTERFACE)
target_compile_options(qv_warnings INTERFACE -Wall -Wextra -Werror)

add_library(qv_sanitize INTERFACE)
if(QV_SANITIZE AND NOT WIN32)
  target_compile_options(qv_sanitize INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(qv_sanitize INTERFACE -fsanitize=address,undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC's flow analysis reports false "may be used uninitialized" warnings in
    # instrumented standard-library code (std::regex, std::function) at -O2.
    target_compile_options(qv_sanitize INTERFACE -Wno-maybe-uninitialized)
  endif()
endif()

# qv_folder_include_dir(OUT FOLDER): the include path of one source folder
# (relative to the project top): a folder of the build tree that holds FOLDER/
# with links to that folder's own headers and to nothing else, so that
# includes read "device/Transport.h" and a folder's subfolders stay apart.
function(qv_folder_include_dir out folder)
  string(REPLACE "/" "_" key "${folder}")
  set(root "${CMAKE_BINARY_DIR}/qv_include/${key}")
  get_property(made GLOBAL PROPERTY "QV_INCLUDE_${key}")
  if(NOT made)
    file(GLOB headers CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.h")
    file(REMOVE_RECURSE "${root}")
    file(MAKE_DIRECTORY "${root}/${folder}")
    foreach(header ${headers})
      get_filename_component(leaf "${header}" NAME)
      file(CREATE_LINK "${header}" "${root}/${folder}/${leaf}" SYMBOLIC)
    endforeach()
    set_property(GLOBAL PROPERTY "QV_INCLUDE_${key}" TRUE)
  endif()
  set(${out} "${root}" PARENT_SCOPE)
endfunction()

# qv_library(NAME SOURCES ... DEPS ...): a static library whose only include
# path is its own folder's; a header of another folder is found only through a
# library named in DEPS (tests/layers checks the order of the layers).
function(qv_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  qv_folder_include_dir(include_dir "${folder}")
  target_include_directories(${name} PUBLIC "${include_dir}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE qv_warnings qv_sanitize)
  if(QV_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
  endif()
endfunction()

# qv_config_beside(TARGET): a copy of the shipped configuration file beside a
# program of the build tree, which a program outside the installed layout
# reads when QUENVAULT_CONFIG is not set. Nothing of the build machine's paths
# is compiled into the program.
function(qv_config_beside target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${QV_SOURCE_CONFIG}" "$<TARGET_FILE_DIR:${target}>/quenvault.conf")
endfunction()

# qv_test(NAME SOURCES ... DEPS ...): a GoogleTest program registered with CTest.
function(qv_test name)
  if(NOT QV_BUILD_TESTS OR QV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main
    qv_warnings qv_sanitize)
  target_compile_definitions(${name} PRIVATE
    QV_TEST_SOURCE_DIR="${QV_RUNTIME_PATH_PREFIX}${CMAKE_SOURCE_DIR}"
    QV_TEST_BINARY_DIR="${QV_RUNTIME_PATH_PREFIX}${CMAKE_BINARY_DIR}")
  if(WIN32)
    qv_wine_test(${name})  # one test per program, run under wine
  else()
    gtest_discover_tests(${name}
      PROPERTIES ENVIRONMENT "QUENVAULT_CONFIG=${QV_SOURCE_CONFIG}"
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# qv_fuzzer(NAME SOURCE DEPS ...): a libFuzzer target, built only with QV_FUZZ.
function(qv_fuzzer name)
  if(NOT QV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qv_warnings)
  set_property(GLOBAL APPEND PROPERTY QV_FUZZERS ${name})
endfunction()

# qv_windows_desktop_program(TARGET): marks the Windows build's desktop
# program, which every Free Area receives: it is named "Dravik Quenvault.exe"
# and also lands in share/quenvault/ of the build tree, where the programs
# (and the Linux build, QV_WINDOWS_PROGRAM) look for it.
function(qv_windows_desktop_program target)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME "Dravik Quenvault")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/share/quenvault"
    COMMAND "${CMAKE_COMMAND}" -E copy_if_different "$<TARGET_FILE:${target}>"
            "${CMAKE_BINARY_DIR}/share/quenvault/Dravik Quenvault.exe")
endfunction()

# The program's version as four numbers: major, minor, release (the
# project's patch number) and build (its tweak number), a missing one 0.
# QV_VERSION_TEXT joins them with "."; code gets them through qv_version.
set(QV_VERSION_RELEASE "${PROJECT_VERSION_PATCH}")
if(QV_VERSION_RELEASE STREQUAL "")
  set(QV_VERSION_RELEASE 0)
endif()
set(QV_VERSION_BUILD "${PROJECT_VERSION_TWEAK}")
if(QV_VERSION_BUILD STREQUAL "")
  set(QV_VERSION_BUILD 0)
endif()
set(QV_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${QV_VERSION_RELEASE}.${QV_VERSION_BUILD}")
add_library(qv_version INTERFACE)
target_compile_definitions(qv_version INTERFACE
  QV_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
  QV_VERSION_MINOR=${PROJECT_VERSION_MINOR}
  QV_VERSION_RELEASE=${QV_VERSION_RELEASE}
  QV_VERSION_BUILD=${QV_VERSION_BUILD})
