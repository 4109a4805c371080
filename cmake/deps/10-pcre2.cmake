# Perl-style regular expressions with Unicode classes, opened on first use (first_use.cmake).
if(NOT TARGET PkgConfig::PCRE2)
  pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
  pemrik_load_on_first_use(PkgConfig::PCRE2 pcre2-8)
endif()
