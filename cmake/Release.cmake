# The release: its version comes from project(), its date from the newest entry of
# debian/changelog, which must be of the same version: the package takes its version from
# there, so a release made in one place only stops here.
# Sets MORVALA_RELEASE_DATE (YYYY-MM-DD) and MORVALA_ID, the reverse-DNS name of the program
# on the desktop (its desktop entry, icon and AppStream metadata).
set(MORVALA_ID org.morvala.Morvala)

set(changelog ${PROJECT_SOURCE_DIR}/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
file(STRINGS ${changelog} changelog_lines)
# The first line names the version; the first sign-off line after it dates it.
list(GET changelog_lines 0 heading)
if(NOT heading MATCHES "^morvala \\(([^)]+)\\) ")
  message(FATAL_ERROR "debian/changelog: no version in its first line: ${heading}")
endif()
set(changelog_version ${CMAKE_MATCH_1})
if(NOT changelog_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "The version is ${PROJECT_VERSION} in CMakeLists.txt but "
                      "${changelog_version} in debian/changelog: they must agree")
endif()
set(MORVALA_RELEASE_DATE "")
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
foreach(line IN LISTS changelog_lines)
  if(line MATCHES "^ -- .*  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9]+) ")
    # Taken first: the regular expressions below overwrite CMAKE_MATCH_*.
    set(day ${CMAKE_MATCH_1})
    set(year ${CMAKE_MATCH_3})
    list(FIND months ${CMAKE_MATCH_2} month)
    math(EXPR month "${month} + 1")
    string(REGEX REPLACE "^([0-9])$" "0\\1" month ${month})
    string(REGEX REPLACE "^([0-9])$" "0\\1" day ${day})
    set(MORVALA_RELEASE_DATE ${year}-${month}-${day})
    break()
  endif()
endforeach()
if(NOT MORVALA_RELEASE_DATE)
  message(FATAL_ERROR "debian/changelog: the newest entry has no dated sign-off line")
endif()
message(STATUS "Morvala ${PROJECT_VERSION} of ${MORVALA_RELEASE_DATE}")
