# A room is a folder of the source tree built as one static library. It may include its own
# headers and those of the rooms it uses (and theirs, all the way down), nothing else: each room
# compiles against a tree of its own under build/rooms/NAME/ that holds links to exactly those
# folders, so an include of a higher room fails to build.
#
#   spheratron_room(NAME DIR folder SOURCES a.cpp... [USES room...] [LINKS target...]
#                   [FILES_ONLY])
#   spheratron_entry(NAME DIR folder SOURCES main.cpp [USES room...])   an executable, the same way
#
# DIR is the folder under the source root, as the includes spell it ("platform",
# "frontends/terminal"). FILES_ONLY is for a folder that holds rooms of its own (frontends/):
# its tree links the folder's own headers, not the folder, so that its sub-rooms stay out.

# The include tree of a target: links to the folders it may see.
function(_spheratron_room_tree name dir files_only_flag uses)
  set(visible "${dir}")
  set(files_only "")
  if(files_only_flag)
    set(files_only "${dir}")
  endif()
  foreach(used ${uses})
    get_property(used_visible GLOBAL PROPERTY SPHERATRON_ROOM_VISIBLE_${used})
    get_property(used_files_only GLOBAL PROPERTY SPHERATRON_ROOM_FILES_ONLY_${used})
    if(used_visible STREQUAL "")
      message(FATAL_ERROR "${name} uses ${used}, which is not a room defined before it")
    endif()
    list(APPEND visible ${used_visible})
    list(APPEND files_only ${used_files_only})
  endforeach()
  list(REMOVE_DUPLICATES visible)
  list(REMOVE_DUPLICATES files_only)
  set_property(GLOBAL PROPERTY SPHERATRON_ROOM_VISIBLE_${name} "${visible}")
  set_property(GLOBAL PROPERTY SPHERATRON_ROOM_FILES_ONLY_${name} "${files_only}")

  set(tree ${CMAKE_BINARY_DIR}/rooms/${name})
  file(REMOVE_RECURSE ${tree})
  foreach(seen ${visible})
    if(seen IN_LIST files_only)
      # Only the folder's own headers: its sub-rooms are rooms of their own. Headers are found by
      # listing the folder; sources never are.
      file(GLOB headers CONFIGURE_DEPENDS LIST_DIRECTORIES false
           RELATIVE ${PROJECT_SOURCE_DIR}/${seen} ${PROJECT_SOURCE_DIR}/${seen}/*.h)
      file(MAKE_DIRECTORY ${tree}/${seen})
      foreach(header ${headers})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${seen}/${header} ${tree}/${seen}/${header} SYMBOLIC)
      endforeach()
    else()
      get_filename_component(parent ${tree}/${seen} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${seen} ${tree}/${seen} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${name} PRIVATE ${tree})
endfunction()

function(spheratron_room name)
  cmake_parse_arguments(ROOM "FILES_ONLY" "DIR" "SOURCES;USES;LINKS" ${ARGN})
  list(TRANSFORM ROOM_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/${ROOM_DIR}/)
  add_library(${name} STATIC ${ROOM_SOURCES})
  target_link_libraries(${name} PUBLIC ${ROOM_USES} ${ROOM_LINKS})
  _spheratron_room_tree(${name} "${ROOM_DIR}" "${ROOM_FILES_ONLY}" "${ROOM_USES}")
  set_property(GLOBAL APPEND PROPERTY SPHERATRON_ROOMS ${name})
endfunction()

function(spheratron_entry name)
  cmake_parse_arguments(ENTRY "" "DIR" "SOURCES;USES;LINKS" ${ARGN})
  list(TRANSFORM ENTRY_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/${ENTRY_DIR}/)
  add_executable(${name} ${ENTRY_SOURCES})
  # The programs sit at the top of the build folder (build/spheratron), where scripts look.
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  target_link_libraries(${name} PRIVATE ${ENTRY_USES} ${ENTRY_LINKS})
  _spheratron_room_tree(${name} "${ENTRY_DIR}" "" "${ENTRY_USES}")
endfunction()
