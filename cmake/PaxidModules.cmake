# paxid_add_module(NAME FILE_NAME SOURCES... [LIBRARIES libs...]): a library of
# the program's own opened on demand (platform/modules/ProgramModule.h). Only
# its table function is exported; it calls back into the program for the rest,
# so it is not linked against the core.
function(paxid_add_module name fileName)
  cmake_parse_arguments(PARSE_ARGV 2 MODULE "" "" "SOURCES;LIBRARIES")
  add_library(${name} MODULE ${MODULE_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX "" OUTPUT_NAME ${fileName}
    LIBRARY_OUTPUT_DIRECTORY ${PAXID_MODULE_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE ${MODULE_LIBRARIES})
  # A module that only hands out a library's functions calls nothing of the C
  # library itself; it still names it, as every shared object should.
  target_link_options(${name} PRIVATE "LINKER:--no-as-needed")
  # Every program of the build may open it: built whenever the core is.
  add_dependencies(paxid_core ${name})
  install(TARGETS ${name} LIBRARY DESTINATION lib/paxidvw)
endfunction()

# paxid_add_module_program(NAME FILE_NAME SOURCES... [LIBRARIES libs...]): a
# helper program a module starts, kept and installed beside the modules and
# found the way they are (ProgramModulePath). It links none of the program.
function(paxid_add_module_program name fileName)
  cmake_parse_arguments(PARSE_ARGV 2 HELPER "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${HELPER_SOURCES})
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME ${fileName}
    RUNTIME_OUTPUT_DIRECTORY ${PAXID_MODULE_DIR})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PRIVATE ${HELPER_LIBRARIES})
  add_dependencies(paxid_core ${name})
  install(TARGETS ${name} RUNTIME DESTINATION lib/paxidvw)
endfunction()
