# Compiles MessageKeyCompile.cpp once per case: the constant of a key builds,
# and a misspelt key, a key the table lacks, a string in a key's place and a
# key read at run time are refused by the compiler, each with its own error
# (so a missing header or a broken command cannot pass for a refusal).
# Arguments: -DCOMPILER=... -DSOURCE_DIR=<project top>
set(source "${SOURCE_DIR}/tests/lang/MessageKeyCompile.cpp")
set(refusals
  "1|KLVS32"
  "2|throw|not a key of the language table"
  "3|MessageKey"
  "4|MessageKey"
  "5|constant expression")
function(compile_case number out_result out_text)
  execute_process(
    COMMAND "${COMPILER}" -std=c++20 -fsyntax-only -Wall -Wextra -Werror "-I${SOURCE_DIR}" -DQV_CASE=${number}
            "${source}"
    RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE text)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

compile_case(0 result text)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the constant of a key did not compile:\n${text}")
endif()
foreach(refusal ${refusals})
  string(FIND "${refusal}" "|" bar)
  string(SUBSTRING "${refusal}" 0 ${bar} number)
  math(EXPR start "${bar} + 1")
  string(SUBSTRING "${refusal}" ${start} -1 expected)
  compile_case(${number} result text)
  if(result EQUAL 0)
    message(FATAL_ERROR "case ${number} compiled; it must be refused")
  endif()
  if(NOT text MATCHES "${expected}")
    message(FATAL_ERROR "case ${number} was refused for another reason than \"${expected}\":\n${text}")
  endif()
endforeach()
