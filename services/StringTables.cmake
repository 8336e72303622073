# Compiles the language string tables resources/strings/<lang>.tsv into the services library.
file(GLOB QELPP_STRING_TABLES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/strings/*.tsv)
string(REPLACE ";" "|" qelpp_string_table_arg "${QELPP_STRING_TABLES}")
set(QELPP_STRING_TABLES_CPP ${CMAKE_CURRENT_BINARY_DIR}/StringTablesData.cpp)
add_custom_command(
  OUTPUT ${QELPP_STRING_TABLES_CPP}
  COMMAND ${CMAKE_COMMAND} -DOUT=${QELPP_STRING_TABLES_CPP} -DSYMBOL=kStringTableFiles
          "-DFILES=${qelpp_string_table_arg}" -P ${PROJECT_SOURCE_DIR}/resources/EmbedFiles.cmake
  DEPENDS ${QELPP_STRING_TABLES} ${PROJECT_SOURCE_DIR}/resources/EmbedFiles.cmake
  COMMENT "Embedding the string tables"
  VERBATIM)
