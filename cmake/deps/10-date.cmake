# Civil dates and the system's time-zone database (tzdata), for reading dates in exports.
find_package(date CONFIG REQUIRED)
