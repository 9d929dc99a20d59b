# Turns the UTF-8 sources in files/ into the four language files the program
# carries, and writes them as byte arrays into one C++ source.
#   cmake -DSOURCE_DIR=<lang/files> -DWORK_DIR=<dir> -DOUTPUT=<file.cpp> -P EmbedLanguageFiles.cmake
#
# Each file: lines end in CR LF; the English file is plain ASCII, the
# Traditional Chinese one is in code page 950 without a mark, the Simplified
# Chinese one is UTF-16LE with its mark, and the Japanese one is UTF-16LE with
# the mark followed by a second U+FEFF that belongs to its first line.

set(codes 0409 0404 0804 0411)
set(encoding_0409 ASCII)
set(encoding_0404 CP950)
set(encoding_0804 UTF-16LE)
set(encoding_0411 UTF-16LE)
set(prefix_0409 "")
set(prefix_0404 "")
set(prefix_0804 "fffe")
set(prefix_0411 "fffefffe")

find_program(ICONV_PROGRAM iconv REQUIRED)
file(MAKE_DIRECTORY "${WORK_DIR}")

set(body "// Generated from lang/files/*.txt by lang/EmbedLanguageFiles.cmake; do not edit.\n")
string(APPEND body "#include \"lang/LanguageResources.h\"\n\nnamespace qv {\nnamespace {\n")
foreach(code ${codes})
  file(READ "${SOURCE_DIR}/Lang${code}.txt" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${WORK_DIR}/Lang${code}.crlf" "${text}")
  execute_process(
    COMMAND "${ICONV_PROGRAM}" -f UTF-8 -t ${encoding_${code}}
    INPUT_FILE "${WORK_DIR}/Lang${code}.crlf"
    OUTPUT_FILE "${WORK_DIR}/Lang${code}.DAT"
    ERROR_VARIABLE iconv_error
    RESULT_VARIABLE iconv_result)
  if(NOT iconv_result EQUAL 0)
    message(FATAL_ERROR "Lang${code}.txt does not convert to ${encoding_${code}}: ${iconv_error}")
  endif()
  file(READ "${WORK_DIR}/Lang${code}.DAT" hex HEX)
  set(hex "${prefix_${code}}${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(APPEND body "const std::uint8_t kLang${code}[] = {\n    ${bytes}\n};\n")
endforeach()
string(APPEND body "}  // namespace\n\n")
string(APPEND body "std::span<const std::uint8_t> languageResource(std::string_view code) {\n")
foreach(code ${codes})
  string(APPEND body "    if (code == \"${code}\") return kLang${code};\n")
endforeach()
string(APPEND body "    return {};\n}\n\n}  // namespace qv\n")

# Only touch the output when it changes, so dependents do not rebuild.
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL body)
  file(WRITE "${OUTPUT}" "${body}")
endif()
