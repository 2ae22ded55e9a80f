# The browser build (emscripten): one self-contained page, whisker20.html.
# scripts/web runs it; the glyph tables come from the native fontgen,
# because FreeType and the fonts are on the build machine, not in wasm.
set(WHISKER_FONT_TABLES "" CACHE FILEPATH "font_tables.cpp written by the native fontgen")
set(WHISKER_WEB_OUT "${CMAKE_BINARY_DIR}" CACHE PATH "Where whisker20.html is written")
if(NOT EXISTS "${WHISKER_FONT_TABLES}")
  message(FATAL_ERROR "WHISKER_FONT_TABLES must name the font_tables.cpp that the native fontgen wrote")
endif()

# The show unwinds with exceptions (errors, the end of the program).
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

file(GLOB SERVICES_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/services/*.cpp)
list(FILTER SERVICES_SOURCES EXCLUDE REGEX "services/command\\.cpp$")
list(APPEND SERVICES_SOURCES ${CMAKE_SOURCE_DIR}/host/web/interim_command.cpp)
add_library(whisker_services STATIC ${SERVICES_SOURCES} ${WHISKER_FONT_TABLES})
target_include_directories(whisker_services PUBLIC ${CMAKE_SOURCE_DIR})

file(GLOB SCENES_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/scenes/*.cpp)
add_library(whisker_scenes STATIC ${SCENES_SOURCES})
target_link_libraries(whisker_scenes PUBLIC whisker_services)

add_executable(whisker-web apps/whisker_web.cpp host/web/web_host.cpp host/pc_keys.cpp host/sound_log.cpp)
target_link_libraries(whisker-web PRIVATE whisker_scenes)
set(WEB_SHELL ${CMAKE_SOURCE_DIR}/host/web/shell.html)
set(WEB_EXPORTS "_whisker_run,_whisker_key,_whisker_dom_key,_whisker_sample_count,_whisker_samples,_malloc,_free")
target_link_options(whisker-web PRIVATE
  --shell-file ${WEB_SHELL}
  # The show's blocking script runs as it is: Asyncify unwinds it at each
  # wait for the page's timers. Single-threaded, so no SharedArrayBuffer
  # and no special headers: any static host and file:// will do.
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536
  -sENVIRONMENT=web -sSINGLE_FILE -sINVOKE_RUN=0 -sALLOW_MEMORY_GROWTH
  -sEXPORTED_FUNCTIONS=${WEB_EXPORTS} -sEXPORTED_RUNTIME_METHODS=ccall
  -sMINIFY_HTML=0)
set_target_properties(whisker-web PROPERTIES
  OUTPUT_NAME whisker20 SUFFIX .html RUNTIME_OUTPUT_DIRECTORY ${WHISKER_WEB_OUT}
  LINK_DEPENDS ${WEB_SHELL})
