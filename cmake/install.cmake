# What `cmake --install` puts where, and the packages made of it: the Debian package
# (`make package`) and the Windows zip (`make windows`). The completion scripts are what the
# built program prints, and the manual pages are written from its command tree by a program
# of the build, so neither can drift from the program.
include(GNUInstallDirs)
# Folders made by an installation are readable by all, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(EW_COMPLETIONS ${CMAKE_CURRENT_BINARY_DIR}/completions)
set(EW_PACKAGE_MAINTAINER "edgewarden maintainers <maintainers@edgewarden.invalid>"
  CACHE STRING "The Maintainer of the Debian package")

# Each completion script as `edgewarden completion <shell>` prints it, in the file name its
# shell loads it by.
# Built programs that make files of the build run through the emulator when cross-building.
set(EW_EMULATOR "")
if(CMAKE_CROSSCOMPILING)
  set(EW_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR})
  if(NOT EW_EMULATOR)
    message(FATAL_ERROR "the completion scripts and manual pages need an emulator to run the program")
  endif()
endif()
function(ew_completion shell file)
  set(out ${EW_COMPLETIONS}/${file})
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:edgewarden> "-DEMULATOR=${EW_EMULATOR}"
      -DSHELL=${shell} -DOUT=${out} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/completion.cmake
    DEPENDS edgewarden ${CMAKE_CURRENT_SOURCE_DIR}/cmake/completion.cmake)
  set_property(GLOBAL APPEND PROPERTY EW_COMPLETION_FILES ${out})
endfunction()

if(WIN32)
  # The zip: the program, the README, the licence and the PowerShell completion script, side by
  # side in one folder.
  ew_completion(powershell edgewarden-completion.ps1)
  install(TARGETS edgewarden RUNTIME DESTINATION .)
  install(FILES README.md LICENSE ${EW_COMPLETIONS}/edgewarden-completion.ps1 DESTINATION .)
else()
  ew_completion(bash edgewarden)
  ew_completion(zsh _edgewarden)
  ew_completion(fish edgewarden.fish)

  # The footer date of the pages and the date of the package's change log: the last commit's,
  # so that a checkout builds the same pages whenever it is built (SOURCE_DATE_EPOCH, when
  # set, wins, as it does everywhere else).
  if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(COMMAND git log -1 --format=%ct
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(commit_time MATCHES "^[0-9]+$")
      set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
    endif()
  endif()
  string(TIMESTAMP EW_MANUAL_DATE "%Y-%m-%d" UTC)
  string(TIMESTAMP EW_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

  add_executable(edgewarden-manual src/manual_main.cpp)
  target_link_libraries(edgewarden-manual PRIVATE ew_cmd ew_files)
  set(EW_MANUAL ${CMAKE_CURRENT_BINARY_DIR}/man)
  add_custom_command(OUTPUT ${EW_MANUAL}/.made
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:edgewarden-manual> "-DEMULATOR=${EW_EMULATOR}"
      -DDIR=${EW_MANUAL}
      -DDATE=${EW_MANUAL_DATE} -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/manual.cmake
    DEPENDS edgewarden-manual ${CMAKE_CURRENT_SOURCE_DIR}/cmake/manual.cmake)
  add_custom_target(ew_manual ALL DEPENDS ${EW_MANUAL}/.made)

  install(TARGETS edgewarden RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(DIRECTORY ${EW_MANUAL}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
    FILES_MATCHING PATTERN "*.1.gz")
  install(FILES ${EW_COMPLETIONS}/edgewarden
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
  install(FILES ${EW_COMPLETIONS}/edgewarden.fish
    DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
  install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # zsh looks in site-functions below its own prefix (/usr/local/share/zsh/site-functions);
  # Debian's zsh looks in vendor-completions instead, where the package puts the script.
  install(FILES ${EW_COMPLETIONS}/_edgewarden
    DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions COMPONENT zsh)
endif()

if(NOT WIN32 AND NOT EW_STATIC_LINUX)
  # Only in the Debian package: the script where Debian's zsh finds it, the copyright file and
  # the change log Debian asks of every package.
  set(EW_DEBIAN ${CMAKE_CURRENT_BINARY_DIR}/debian)
  file(READ LICENSE EW_LICENSE_TEXT)
  string(STRIP "${EW_LICENSE_TEXT}" EW_LICENSE_TEXT)
  configure_file(packaging/copyright.in ${EW_DEBIAN}/copyright @ONLY)
  configure_file(packaging/changelog.in ${EW_DEBIAN}/changelog @ONLY)
  add_custom_command(OUTPUT ${EW_DEBIAN}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -DIN=${EW_DEBIAN}/changelog -DOUT=${EW_DEBIAN}/changelog.gz
      -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/gzip.cmake
    DEPENDS ${EW_DEBIAN}/changelog ${CMAKE_CURRENT_SOURCE_DIR}/cmake/gzip.cmake)
  add_custom_target(ew_debian_files ALL DEPENDS ${EW_DEBIAN}/changelog.gz)
  install(FILES ${EW_COMPLETIONS}/_edgewarden
    DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${EW_DEBIAN}/copyright ${EW_DEBIAN}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)

  # Built with the package, never installed: it links the libcurl the program opens at run time,
  # for packaging/package-config.cmake.in to find the package that provides it.
  add_executable(ew_curl_probe packaging/curl_probe.cpp src/http/curl_linked.cpp)
  target_compile_definitions(ew_curl_probe PRIVATE EW_CURL_LINKED)
  target_include_directories(ew_curl_probe PRIVATE ${EW_INCLUDE_ROOTS}/http)
  target_link_libraries(ew_curl_probe PRIVATE ew_base CURL::libcurl)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/package-config.cmake
    INPUT ${CMAKE_CURRENT_SOURCE_DIR}/packaging/package-config.cmake.in)
endif()

get_property(completion_files GLOBAL PROPERTY EW_COMPLETION_FILES)
add_custom_target(ew_completions ALL DEPENDS ${completion_files})

set(CPACK_PACKAGE_NAME edgewarden)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The edgewarden authors")
set(CPACK_PACKAGE_CONTACT ${EW_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "manage Edge Functions on self-hosted Vantorel instances")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/package)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME edgewarden-${PROJECT_VERSION}-windows-x86_64)
elseif(EW_STATIC_LINUX)
  # The tarball for any Linux: one top folder holding bin/ and share/ as `cmake --install`
  # lays them out, to be unpacked into a prefix with --strip-components=1.
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME edgewarden-${PROJECT_VERSION}-linux-${EW_LINUX_ARCH})
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The summary above becomes the first line; this is the rest, as one text whose lines stay
  # within the 80 columns Debian's tools show.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "edgewarden lists, deploys, downloads and deletes \
Edge Functions,\nsmall TypeScript or JavaScript programs run on request by self-hosted\n\
instances of the Vantorel backend platform, manages the secrets an instance\nhands to its \
functions, and copies functions from the hosted Vantorel cloud,\nor from another instance, \
to an instance.")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/package-config.cmake)
  # One package holding the components of `cmake --install` and the Debian-only one, but not
  # the site-functions copy of the zsh script.
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Unspecified debian)
endif()
include(CPack)
