# Run by CPack on its staging tree before it builds the Debian package: the
# manual page and the changelog compressed with gzip -9n (no name, no time
# stamp inside), and lintian's overrides for the sample system.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${CPACK_PACKAGING_INSTALL_PREFIX}")

function(gzip_in_place path)
  execute_process(COMMAND gzip -9nf "${path}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${path}")
  endif()
endfunction()

gzip_in_place("${root}/share/man/man1/corveld.1")

string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${root}/share/doc/corveld/changelog"
     "corveld (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
     "  * Built from the corveld sources; see README.md for what it does.\n\n"
     " -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${date}\n")
gzip_in_place("${root}/share/doc/corveld/changelog")

file(MAKE_DIRECTORY "${root}/share/lintian/overrides")
file(COPY_FILE "${CPACK_CORVELD_LINTIAN_OVERRIDES}" "${root}/share/lintian/overrides/corveld")
