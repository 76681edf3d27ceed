# SEPA payment records, identifiers, the TARGET calendar, the payment sort and
# the pain writer.
find_package(pugixml REQUIRED)
target_sources(converter_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PainWriter.cpp ${CMAKE_CURRENT_LIST_DIR}/PainWriter.h
  ${CMAKE_CURRENT_LIST_DIR}/PaymentRecord.cpp ${CMAKE_CURRENT_LIST_DIR}/PaymentRecord.h
  ${CMAKE_CURRENT_LIST_DIR}/PaymentSort.cpp ${CMAKE_CURRENT_LIST_DIR}/PaymentSort.h
  ${CMAKE_CURRENT_LIST_DIR}/SepaIdentifiers.cpp ${CMAKE_CURRENT_LIST_DIR}/SepaIdentifiers.h)
target_link_libraries(converter_core PUBLIC pugixml::pugixml)
