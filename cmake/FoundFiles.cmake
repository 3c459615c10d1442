# Writes <build>/found-files.txt: every file of the machine that the configure step found (the
# CMake package files, the pkg-config files, and the libraries and programs it looked up), one
# a line. tools/check-packages.sh checks that each comes from a package tools/setup-deps.sh
# installs, so that a package missing from that list shows here and not on a fresh machine.
function(vt_write_found_files)
  set(found)
  get_cmake_property(names CACHE_VARIABLES)
  foreach(name IN LISTS names)
    get_property(type CACHE ${name} PROPERTY TYPE)
    set(value "$CACHE{${name}}")
    if(type STREQUAL "PATH" AND name MATCHES "^(.+)_DIR$")
      # <Package>_DIR: the folder of the package's config file.
      string(TOLOWER "${CMAKE_MATCH_1}" lower)
      foreach(file "${CMAKE_MATCH_1}Config.cmake" "${lower}-config.cmake")
        if(EXISTS "${value}/${file}")
          list(APPEND found "${value}/${file}")
        endif()
      endforeach()
    elseif(type STREQUAL "FILEPATH" AND EXISTS "${value}" AND NOT IS_DIRECTORY "${value}")
      list(APPEND found "${value}")
    elseif(name MATCHES "_MODULE_NAME$" AND NOT value STREQUAL "" AND PKG_CONFIG_EXECUTABLE)
      # A module of pkg_check_modules: its .pc file and the ones it requires.
      execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --print-requires ${value}
                      OUTPUT_VARIABLE requires OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      string(REGEX REPLACE "[ \t]*[<>=!]+[ \t]*[^ \t\n]+" "" requires "${requires}")
      string(REPLACE "\n" ";" requires "${requires}")
      execute_process(COMMAND ${PKG_CONFIG_EXECUTABLE} --path ${value} ${requires}
                      OUTPUT_VARIABLE paths OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      string(REPLACE "\n" ";" paths "${paths}")
      list(APPEND found ${paths})
    endif()
  endforeach()
  # Files of the source or build tree are the project's own.
  list(FILTER found EXCLUDE REGEX "^(${CMAKE_SOURCE_DIR}|${CMAKE_BINARY_DIR})/")
  list(REMOVE_DUPLICATES found)
  list(SORT found)
  list(JOIN found "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/found-files.txt "${text}\n")
endfunction()
