# What Debian builds its programs with: checked buffer functions, stack guards, a read-only
# relocation table bound at start, position-independent executables. On for the package
# (scripts/package); the sanitizer trees keep their own flags.
option(TOLVANE_HARDEN "Build with the hardening flags of a Debian package" OFF)
if(TOLVANE_HARDEN)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  add_compile_options(-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 -fstack-protector-strong)
  add_link_options(-Wl,-z,relro,-z,now)
endif()
