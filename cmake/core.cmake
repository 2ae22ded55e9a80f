# The core every build of the show takes, listed once: the services, the
# scenes, the bundled interpreter's library and the glyph tables. The main
# build (CMakeLists.txt), the fuzz targets (fuzz/CMakeLists.txt) and the
# page (host/web/web.cmake) include this file; a new source file of the core
# is added here and nowhere else.
get_filename_component(WHISKER_CORE_ROOT "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# The services: display, clock, music, keyboard, line input, the console of
# run_command, errors and numbers. No system call.
set(WHISKER_SERVICES_SOURCES
  services/ansi_parser.cpp
  services/answer_grammar.cpp
  services/clock.cpp
  services/command.cpp
  services/console.cpp
  services/cp437.cpp
  services/decimal.cpp
  services/display.cpp
  services/display_draw.cpp
  services/errors.cpp
  services/font.cpp
  services/line_input.cpp
  services/music_player.cpp
  services/numeric.cpp
  services/random.cpp
  services/raster.cpp
  services/services.cpp
  services/text_grid.cpp)
# The show's own scripts, one file a scene, on the services alone.
set(WHISKER_SCENES_SOURCES
  scenes/art_menu.cpp
  scenes/closing_credits.cpp
  scenes/fanfare.cpp
  scenes/ring_burst.cpp
  scenes/show.cpp
  scenes/title_marquee.cpp
  scenes/typed_credit.cpp
  scenes/wireframe.cpp)
# The bundled interpreter (type, more, pipes) on byte streams, as whisker-cmd
# and the in-process runner share it; its pager keeps its model of the screen
# with the console's own code.
set(WHISKER_SHELL_SOURCES
  shell/commands.cpp
  shell/page_model.cpp
  shell/std_files.cpp)
# whisker-cmd's own: its main and its POSIX descriptors (not in the page).
set(WHISKER_CMD_SOURCES
  shell/main.cpp
  shell/descriptors.cpp)
foreach(list WHISKER_SERVICES_SOURCES WHISKER_SCENES_SOURCES WHISKER_SHELL_SOURCES WHISKER_CMD_SOURCES)
  list(TRANSFORM ${list} PREPEND "${WHISKER_CORE_ROOT}/")
endforeach()

# The three CP437 glyph tables, rendered from Debian's fonts at build time
# by fontgen, a tool for the build machine (never instrumented): sets
# OUTPUT_VARIABLE to the generated source.
function(whisker_font_tables font_dir output_variable)
  find_package(Freetype REQUIRED)
  add_executable(fontgen ${WHISKER_CORE_ROOT}/tools/fontgen.cpp ${WHISKER_CORE_ROOT}/services/cp437.cpp)
  target_include_directories(fontgen PRIVATE ${WHISKER_CORE_ROOT})
  target_link_libraries(fontgen PRIVATE Freetype::Freetype)
  set(tables ${CMAKE_BINARY_DIR}/generated/font_tables.cpp)
  add_custom_command(
    OUTPUT ${tables}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
    COMMAND fontgen ${font_dir} ${tables}
    DEPENDS fontgen
    COMMENT "Rendering the CP437 glyph tables from ${font_dir}"
    VERBATIM)
  set(${output_variable} ${tables} PARENT_SCOPE)
endfunction()

# The core's libraries, with the glyph tables given: whisker_services,
# whisker_scenes and whisker_shell.
function(whisker_core_libraries font_tables)
  add_library(whisker_services STATIC ${WHISKER_SERVICES_SOURCES} ${font_tables})
  target_include_directories(whisker_services PUBLIC ${WHISKER_CORE_ROOT})
  add_library(whisker_scenes STATIC ${WHISKER_SCENES_SOURCES})
  target_link_libraries(whisker_scenes PUBLIC whisker_services)
  add_library(whisker_shell STATIC ${WHISKER_SHELL_SOURCES})
  target_link_libraries(whisker_shell PUBLIC whisker_services)
endfunction()
