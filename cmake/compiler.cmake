# The compilers VESKA is built and tested with: Debian 12's g++ 12 and clang 14, and newer ones.
# An older one fails later with pages of errors about C++20; here it is one line.
set(VESKA_MIN_GNU 12)
set(VESKA_MIN_Clang 14)

set(min ${VESKA_MIN_${CMAKE_CXX_COMPILER_ID}})
if(min AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS min)
  # The leading blank keeps CMake from wrapping the line.
  message(FATAL_ERROR " VESKA braucht g++ ${VESKA_MIN_GNU} oder clang ${VESKA_MIN_Clang} oder neuer; "
                      "${CMAKE_CXX_COMPILER} ist ${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}.")
endif()
