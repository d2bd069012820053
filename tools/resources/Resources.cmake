# Module resources: a resource table embedded into a module's own ELF section
# (.lumvel_res), read back from the module file by foundation/ModuleResources.
#
# lumvel_embed_resources(<target>
#   [RESOURCES <type> <id> <language> <file> ...]
#   [VERSION <a.b.c.d> [LANGUAGE <language>] [STRING_LANGUAGE <language>]
#    STRINGS <key=value>...]
#   [DEPENDS <file-or-target>...])
#
# <type> is a number (a numeric type such as 23) or a name (CSS, IMG, ...).
# VERSION adds the version record as type 16, id 1, under LANGUAGE (default
# 1033); its string table is marked STRING_LANGUAGE (default 0x0804).
# Call it once per module, on the executable or shared library itself (an
# object in a static library that nothing refers to is not linked in), and
# include this file in every directory that calls it.

find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(LUMVEL_RESOURCE_TOOLS ${CMAKE_CURRENT_LIST_DIR})

function(lumvel_embed_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "VERSION;LANGUAGE;STRING_LANGUAGE" "RESOURCES;STRINGS;DEPENDS")
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(manifest "")
  set(inputs "")

  if(arg_VERSION)
    if(NOT DEFINED arg_LANGUAGE)
      set(arg_LANGUAGE 1033)
    endif()
    if(NOT DEFINED arg_STRING_LANGUAGE)
      set(arg_STRING_LANGUAGE 0x0804)
    endif()
    set(version_file ${outdir}/version.bin)
    add_custom_command(OUTPUT ${version_file}
      COMMAND ${Python3_EXECUTABLE} ${LUMVEL_RESOURCE_TOOLS}/make_version_record.py
              ${version_file} ${arg_VERSION} ${arg_STRING_LANGUAGE} ${arg_STRINGS}
      DEPENDS ${LUMVEL_RESOURCE_TOOLS}/make_version_record.py
      COMMENT "Version record of ${target}" VERBATIM)
    string(APPEND manifest "16\t1\t${arg_LANGUAGE}\t${version_file}\n")
    list(APPEND inputs ${version_file})
  endif()

  list(LENGTH arg_RESOURCES count)
  math(EXPR rest "${count} % 4")
  if(NOT rest EQUAL 0)
    message(FATAL_ERROR "lumvel_embed_resources(${target}): RESOURCES takes groups of four")
  endif()
  set(i 0)
  while(i LESS count)
    math(EXPR j1 "${i} + 1")
    math(EXPR j2 "${i} + 2")
    math(EXPR j3 "${i} + 3")
    list(GET arg_RESOURCES ${i} type)
    list(GET arg_RESOURCES ${j1} id)
    list(GET arg_RESOURCES ${j2} language)
    list(GET arg_RESOURCES ${j3} file)
    string(APPEND manifest "${type}\t${id}\t${language}\t${file}\n")
    list(APPEND inputs ${file})
    math(EXPR i "${i} + 4")
  endwhile()

  set(manifest_file ${outdir}/manifest.txt)
  file(GENERATE OUTPUT ${manifest_file} CONTENT "${manifest}")
  set(blob ${outdir}/resources.bin)
  add_custom_command(OUTPUT ${blob}
    COMMAND ${Python3_EXECUTABLE} ${LUMVEL_RESOURCE_TOOLS}/pack_resources.py ${manifest_file} ${blob}
    DEPENDS ${LUMVEL_RESOURCE_TOOLS}/pack_resources.py ${manifest_file} ${inputs} ${arg_DEPENDS}
    COMMENT "Resource table of ${target}" VERBATIM)

  # The table goes into its own allocated section; nothing refers to it, and
  # the reader finds it by section name in the module file.
  set(embed_source ${outdir}/EmbeddedResources.cpp)
  file(WRITE ${embed_source}.in
    "// Generated: embeds the resource table of ${target}.\n"
    "asm(\".pushsection .lumvel_res,\\\"a\\\",@progbits\\n\"\n"
    "    \".balign 16\\n\"\n"
    "    \".incbin \\\"@blob@\\\"\\n\"\n"
    "    \".popsection\\n\");\n")
  configure_file(${embed_source}.in ${embed_source} @ONLY)
  set_source_files_properties(${embed_source} PROPERTIES OBJECT_DEPENDS ${blob})
  target_sources(${target} PRIVATE ${embed_source})
  add_custom_target(${target}_resource_table DEPENDS ${blob})
  add_dependencies(${target} ${target}_resource_table)
endfunction()

# Resources of the program module itself (export templates, window layouts,
# string resources). Folders add theirs with
#   lumvel_add_program_resources(<type> <id> <language> <file> ...)
# (plain files of the repository, already in the form the resource needs),
# and every executable that stands for the program (lumvel, and the tests of
# the code that reads these resources) embeds the whole set once with
#   lumvel_embed_program_resources(<target> [RESOURCES <more>...])
# which must run after every folder has added its resources.
function(lumvel_add_program_resources)
  list(LENGTH ARGN count)
  math(EXPR rest "${count} % 4")
  if(NOT rest EQUAL 0)
    message(FATAL_ERROR "lumvel_add_program_resources: give groups of four")
  endif()
  set_property(GLOBAL APPEND PROPERTY LUMVEL_PROGRAM_RESOURCES ${ARGN})
endfunction()

function(lumvel_embed_program_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "RESOURCES")
  get_property(program_resources GLOBAL PROPERTY LUMVEL_PROGRAM_RESOURCES)
  lumvel_embed_resources(${target} RESOURCES ${program_resources} ${arg_RESOURCES})
endfunction()
