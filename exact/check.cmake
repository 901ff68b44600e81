# The check of a polynomial against the model's equation, and its figure:
# the library ccm_exact_check and its tests ccm_exact_check_tests. Included
# from the exact program's CMakeLists; needs Arb (with FLINT, MPFR, GMP) and
# uses PLplot for --plot when pkg-config finds it.

set(CCM_EXACT_CHECK_DIR ${CMAKE_CURRENT_LIST_DIR})

find_path(CCM_ARB_INCLUDE_DIR arb.h PATH_SUFFIXES flint arb)
find_library(CCM_ARB_LIBRARY NAMES flint-arb arb)
find_library(CCM_FLINT_LIBRARY NAMES flint)
find_library(CCM_MPFR_LIBRARY NAMES mpfr)
find_library(CCM_GMP_LIBRARY NAMES gmp)
foreach(var IN ITEMS CCM_ARB_INCLUDE_DIR CCM_ARB_LIBRARY CCM_FLINT_LIBRARY CCM_MPFR_LIBRARY
                     CCM_GMP_LIBRARY)
  if(NOT ${var})
    message(FATAL_ERROR "the check needs Arb, FLINT, MPFR and GMP: ${var} not found")
  endif()
endforeach()

add_library(ccm_exact_check STATIC
  ${CCM_EXACT_CHECK_DIR}/check.cpp
  ${CCM_EXACT_CHECK_DIR}/normal.cpp
  ${CCM_EXACT_CHECK_DIR}/plot.cpp
)
target_include_directories(ccm_exact_check PUBLIC ${CCM_EXACT_CHECK_DIR}/.. ${CCM_ARB_INCLUDE_DIR})
target_link_libraries(ccm_exact_check PUBLIC
  ${CCM_ARB_LIBRARY} ${CCM_FLINT_LIBRARY} ${CCM_MPFR_LIBRARY} ${CCM_GMP_LIBRARY})

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(CCM_PLPLOT IMPORTED_TARGET plplot-c++)
endif()
if(CCM_PLPLOT_FOUND)
  target_link_libraries(ccm_exact_check PRIVATE PkgConfig::CCM_PLPLOT)
  target_compile_definitions(ccm_exact_check PRIVATE CCM_HAVE_PLPLOT)
else()
  message(STATUS "PLplot not found: the check is built without --plot")
endif()

if(CC_MODEL_BUILD_TESTS OR NOT DEFINED CC_MODEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  add_executable(ccm_exact_check_tests
    ${CCM_EXACT_CHECK_DIR}/tests/check_test.cpp
    ${CCM_EXACT_CHECK_DIR}/tests/builtin_model.cpp
  )
  target_link_libraries(ccm_exact_check_tests PRIVATE ccm_exact_check GTest::gtest_main)
  target_compile_definitions(ccm_exact_check_tests PRIVATE
    CCM_GOLDEN_REPORT="${CCM_EXACT_CHECK_DIR}/../tests/golden/run_answer_n.txt"
    $<$<BOOL:${CCM_PLPLOT_FOUND}>:CCM_HAVE_PLPLOT>)
  gtest_discover_tests(ccm_exact_check_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)

  # Draws the figure of the built-in model with the printed coefficients:
  #   ccm_exact_check_figure OUT.svg [OUT.csv]
  add_executable(ccm_exact_check_figure
    ${CCM_EXACT_CHECK_DIR}/tests/figure.cpp
    ${CCM_EXACT_CHECK_DIR}/tests/builtin_model.cpp
  )
  target_link_libraries(ccm_exact_check_figure PRIVATE ccm_exact_check)
  target_compile_definitions(ccm_exact_check_figure PRIVATE
    CCM_GOLDEN_REPORT="${CCM_EXACT_CHECK_DIR}/../tests/golden/run_answer_n.txt")
endif()
