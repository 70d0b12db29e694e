# add_block_dll(NAME DEF_FILE SOURCES...): a block DLL, built as every block is: undecorated
# exports with fixed ordinals from DEF_FILE, no C++ exception run time, and the entry
# routine that keeps the loading thread's x87 control word.
function(add_block_dll name def_file)
  add_library(${name} SHARED ${ARGN} ${def_file} ${PROJECT_SOURCE_DIR}/interface/dll_entry.cpp)
  target_compile_options(${name} PRIVATE ${BLOCKS_DLL_CODE_OPTIONS})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name})
  target_link_options(${name} PRIVATE -Wl,-e,_BlockDllEntry@12)
  # Checks the export table against the .def file after every link, and that no C++
  # exception run time came in.
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${PROJECT_SOURCE_DIR}/tools/check-exports.sh $<TARGET_FILE:${name}> ${def_file}
    VERBATIM)
endfunction()
