# Parsing the elements of very large JSON exports (conversation lists of hundreds of MB).
if(NOT TARGET simdjson::simdjson)
  find_package(simdjson REQUIRED)
endif()
