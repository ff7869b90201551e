# vq_core_library(NAME DEPS...): one static library per source folder, built from
# every .cpp in that folder (not its subfolders). Header-only folders become
# INTERFACE libraries.
function(vq_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# vq_unit_tests(DIR LIBS...): one gtest executable per test folder, from every
# *_test.cpp in it, registered with ctest label "unit".
function(vq_unit_tests dir)
  cmake_parse_arguments(ARG "" "LABEL" "LIBS" ${ARGN})
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp)
  if(NOT _tests)
    return()
  endif()
  string(REPLACE "/" "_" _name "${dir}")
  set(_exe ${_name}_tests)
  add_executable(${_exe} ${_tests})
  target_link_libraries(${_exe} PRIVATE ${ARG_LIBS} vq_fakes GTest::gmock GTest::gtest_main)
  target_include_directories(${_exe} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${_exe} COMMAND ${_exe})
  set_tests_properties(${_exe} PROPERTIES LABELS ${ARG_LABEL}
    ENVIRONMENT "VQ_SOURCE_DIR=${PROJECT_SOURCE_DIR};VQ_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
