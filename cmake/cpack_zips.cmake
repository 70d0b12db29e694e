# CPack's External generator runs this with the install staged in CPACK_TEMPORARY_DIRECTORY:
# the zips come from tools/pack-zips.sh, as tools/release.sh makes them, byte for byte.
set(debug "${CPACK_TEMPORARY_DIRECTORY}-debug")
file(REMOVE_RECURSE "${debug}")
execute_process(
  COMMAND bash "${CPACK_BLOCKS_SOURCE_DIR}/tools/pack-zips.sh" "${CPACK_TEMPORARY_DIRECTORY}"
          "${debug}" "${CPACK_PACKAGE_DIRECTORY}" "${CPACK_PACKAGE_NAME}"
          "${CPACK_PACKAGE_VERSION}"
  OUTPUT_VARIABLE zips OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "tools/pack-zips.sh failed (${status})")
endif()
string(REPLACE "\n" ";" zips "${zips}")
set(CPACK_EXTERNAL_BUILT_PACKAGES ${zips})
