# Check-digit methods of German account numbers and the IBAN/BIC derivation.
add_library(converter_core_checkdigits STATIC
  ${CMAKE_CURRENT_LIST_DIR}/CheckDigits.cpp ${CMAKE_CURRENT_LIST_DIR}/CheckDigits.h
  ${CMAKE_CURRENT_LIST_DIR}/IbanDerivation.cpp ${CMAKE_CURRENT_LIST_DIR}/IbanDerivation.h)
target_link_libraries(converter_core_checkdigits PUBLIC converter_core)
