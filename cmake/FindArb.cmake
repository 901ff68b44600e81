# Finds Arb, the ball arithmetic library, with what it is built on: FLINT,
# MPFR and GMP.
#
#   find_package(Arb)
#
# sets Arb_FOUND and Arb_VERSION and defines the imported target Arb::Arb:
# Arb's library, with FLINT, MPFR and GMP linked after it and the headers of
# Arb, FLINT and MPFR as system headers. The cache variables ARB_INCLUDE_DIR,
# ARB_LIBRARY, FLINT_INCLUDE_DIR, FLINT_LIBRARY, MPFR_INCLUDE_DIR,
# MPFR_LIBRARY and GMP_LIBRARY may be set to take another installation.
#
# Debian's libflint-arb-dev installs arb.h directly in /usr/include and the
# library as flint-arb; other installations use arb/ or flint/ and arb.
find_path(ARB_INCLUDE_DIR arb.h PATH_SUFFIXES arb flint)
find_library(ARB_LIBRARY NAMES flint-arb arb)
find_path(FLINT_INCLUDE_DIR flint/flint.h)
find_library(FLINT_LIBRARY flint)
find_path(MPFR_INCLUDE_DIR mpfr.h)
find_library(MPFR_LIBRARY mpfr)
find_library(GMP_LIBRARY gmp)
mark_as_advanced(ARB_INCLUDE_DIR ARB_LIBRARY FLINT_INCLUDE_DIR FLINT_LIBRARY MPFR_INCLUDE_DIR
                 MPFR_LIBRARY GMP_LIBRARY)

if(ARB_INCLUDE_DIR AND EXISTS "${ARB_INCLUDE_DIR}/arb.h")
  file(STRINGS "${ARB_INCLUDE_DIR}/arb.h" version_line
       REGEX "^#define[ \t]+ARB_VERSION[ \t]+\"[^\"]*\"")
  if(version_line MATCHES "\"([^\"]*)\"")
    set(Arb_VERSION "${CMAKE_MATCH_1}")
  endif()
  unset(version_line)
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Arb
  REQUIRED_VARS ARB_LIBRARY ARB_INCLUDE_DIR FLINT_LIBRARY FLINT_INCLUDE_DIR MPFR_LIBRARY
                MPFR_INCLUDE_DIR GMP_LIBRARY
  VERSION_VAR Arb_VERSION)

if(Arb_FOUND AND NOT TARGET Arb::Arb)
  add_library(Arb::Arb UNKNOWN IMPORTED)
  set_target_properties(Arb::Arb PROPERTIES
    IMPORTED_LOCATION "${ARB_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${ARB_INCLUDE_DIR};${FLINT_INCLUDE_DIR};${MPFR_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${FLINT_LIBRARY};${MPFR_LIBRARY};${GMP_LIBRARY}")
endif()
