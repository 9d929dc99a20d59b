# The hardening every Linux program of the project is built with, the set
# Debian's dpkg-buildflags gives with hardening=+all: a strong stack
# protector, the C library's checked string and memory functions
# (_FORTIFY_SOURCE=2, which needs optimisation), format-string checks,
# position-independent executables, and full RELRO with immediate binding.
# Each flag is added only where the compiler or linker takes it.
#
# The Debian package sets QV_HARDENING OFF and passes dpkg-buildflags' own
# flags instead (scripts/package.sh), so that the package is built exactly as
# the distribution builds its packages. The Windows build keeps its own
# toolchain's defaults.
#
# The sanitizer and fuzz builds keep the stack protector and linker flags but
# not _FORTIFY_SOURCE: the checked functions hide the calls the sanitizers
# intercept, and they add nothing there.
option(QV_HARDENING "Build with the distribution's hardening flags" ON)

if(NOT QV_HARDENING OR WIN32)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckLinkerFlag)
include(CheckPIESupported)

# The format checks are tried together: the second alone is refused without the first.
foreach(flags "-fstack-protector-strong" "-Wformat -Werror=format-security")
  string(MAKE_C_IDENTIFIER "QV_CXX_HAS ${flags}" var)
  check_cxx_compiler_flag("${flags}" ${var})
  if(${var})
    separate_arguments(flag_list UNIX_COMMAND "${flags}")
    add_compile_options(${flag_list})
  endif()
endforeach()

if(NOT QV_SANITIZE AND NOT QV_FUZZ)
  # Only where the build optimises: without optimisation the C library warns
  # that the checks are off, and warnings are errors. Undefined first, so that
  # a value from the compiler's own defaults or CXXFLAGS gives no redefinition
  # warning.
  set(qv_optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
  add_compile_options("$<${qv_optimised}:-U_FORTIFY_SOURCE>" "$<${qv_optimised}:-D_FORTIFY_SOURCE=2>")
endif()

check_pie_supported(OUTPUT_VARIABLE qv_pie_message LANGUAGES CXX)
if(CMAKE_CXX_LINK_PIE_SUPPORTED)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
else()
  message(STATUS "Position-independent executables not supported: ${qv_pie_message}")
endif()

foreach(flag "LINKER:-z,relro" "LINKER:-z,now")
  string(MAKE_C_IDENTIFIER "QV_LINKER_HAS${flag}" var)
  check_linker_flag(CXX "${flag}" ${var})
  if(${var})
    add_link_options("${flag}")
  endif()
endforeach()
