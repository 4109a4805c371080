# Stored Ask conversations are read with simdjson: the chat list reads every file whole each
# time the Ask window opens.
find_package(simdjson REQUIRED)
