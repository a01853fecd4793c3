# Run by CPack once the package's files are in place, before it zips them:
# writes SHA256SUMS beside them, one line per file in the form sha256sum
# prints and checks (`sha256sum -c SHA256SUMS` in the unpacked folder).

set(top ${CPACK_TEMPORARY_INSTALL_DIRECTORY})
if(NOT IS_DIRECTORY "${top}")
  message(FATAL_ERROR "package checksums: no staging folder '${top}'")
endif()
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${top} ${top}/*)
list(REMOVE_ITEM files SHA256SUMS)
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "package checksums: nothing to sum in ${top}")
endif()
set(sums "")
foreach(file IN LISTS files)
  file(SHA256 ${top}/${file} hash)
  string(APPEND sums "${hash}  ${file}\n")
endforeach()
file(WRITE ${top}/SHA256SUMS "${sums}")
