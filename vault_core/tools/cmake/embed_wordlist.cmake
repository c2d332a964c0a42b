# Turns a diceware word list ("11111<TAB>word" per line) into a C++ table.
# Run with -DINPUT=<list> -DOUTPUT=<file.cpp> -DEXPECTED=<count>.
file(STRINGS "${INPUT}" lines)
set(body "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^[1-6]+\t([a-z-]+)$")
    string(APPEND body "    \"${CMAKE_MATCH_1}\",\n")
    math(EXPR count "${count} + 1")
  elseif(NOT line STREQUAL "")
    message(FATAL_ERROR "embed_wordlist: unexpected line in ${INPUT}: '${line}'")
  endif()
endforeach()
if(NOT count EQUAL EXPECTED)
  message(FATAL_ERROR "embed_wordlist: ${INPUT} has ${count} words, expected ${EXPECTED}")
endif()
file(WRITE "${OUTPUT}.tmp"
"// Generated at build time from ${INPUT}; do not edit.\n"
"#include \"vault_core/tools/eff_wordlist.h\"\n\n"
"namespace pelmora::core::tools {\n\n"
"const std::array<std::string_view, kEffWordCount> kEffLongWords = {\n"
"${body}"
"};\n\n"
"}  // namespace pelmora::core::tools\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
