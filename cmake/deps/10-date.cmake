# Civil dates and the system's time-zone database (tzdata), for reading dates in exports.
# The time-zone library is opened on first use (first_use.cmake) through pemrik_date_tz, the
# package's date::date-tz with the same headers and definitions: the MCP mode answers without
# it.
find_package(date CONFIG REQUIRED)
if(NOT TARGET pemrik_date_tz)
  get_target_property(date_tz_configurations date::date-tz IMPORTED_CONFIGURATIONS)
  list(GET date_tz_configurations 0 date_tz_configuration)
  get_target_property(date_tz_file date::date-tz IMPORTED_LOCATION_${date_tz_configuration})
  # The unversioned link, as pkg-config names libraries, so that the stubs replace it.
  get_filename_component(date_tz_folder ${date_tz_file} DIRECTORY)
  add_library(pemrik_date_tz INTERFACE IMPORTED)
  foreach(property INTERFACE_COMPILE_DEFINITIONS INTERFACE_INCLUDE_DIRECTORIES)
    get_target_property(value date::date-tz ${property})
    set_property(TARGET pemrik_date_tz PROPERTY ${property} "${value}")
  endforeach()
  set_property(TARGET pemrik_date_tz PROPERTY INTERFACE_LINK_LIBRARIES
    ${date_tz_folder}/libdate-tz.so date::date Threads::Threads)
  pemrik_load_on_first_use(pemrik_date_tz date-tz)
endif()
