# The browser build (emscripten): one self-contained page, whisker20.html.
# scripts/web runs it; the glyph tables come from the native fontgen,
# because FreeType and the fonts are on the build machine, not in wasm.
set(WHISKER_FONT_TABLES "" CACHE FILEPATH "font_tables.cpp written by the native fontgen")
set(WHISKER_WEB_OUT "${CMAKE_BINARY_DIR}" CACHE PATH "Where whisker20.html is written")
if(NOT EXISTS "${WHISKER_FONT_TABLES}")
  message(FATAL_ERROR "WHISKER_FONT_TABLES must name the font_tables.cpp that the native fontgen wrote")
endif()

# The smallest page: the show's own work is a few milliseconds in all.
set(WHISKER_WEB_OPT "-O2" CACHE STRING "Optimisation of the browser build (-O2 gives the smallest page once gzipped)")
set(CMAKE_CXX_FLAGS_RELEASE "${WHISKER_WEB_OPT} -DNDEBUG")

# The show unwinds with exceptions (errors, the end of the program).
add_compile_options(-fexceptions)
add_link_options(-fexceptions)

# The core, from the list every build takes; the bundled interpreter is
# called in process (whisker-cmd's main and descriptors are not built).
include(${CMAKE_SOURCE_DIR}/cmake/core.cmake)
whisker_core_libraries(${WHISKER_FONT_TABLES})

# The art file, built into the page.
set(ART_FILE ${CMAKE_SOURCE_DIR}/pack/ko-whisk.asc)
set(ART_SOURCE ${CMAKE_BINARY_DIR}/generated/embedded_art.cpp)
add_custom_command(
  OUTPUT ${ART_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${ART_FILE} -DNAME=ko-whisk.asc -DOUTPUT=${ART_SOURCE}
          -P ${CMAKE_SOURCE_DIR}/host/web/embed_file.cmake
  DEPENDS ${ART_FILE} ${CMAKE_SOURCE_DIR}/host/web/embed_file.cmake
  COMMENT "Building ko-whisk.asc into the page"
  VERBATIM)

# What the page shares with the other hosts, from the same list they build.
add_subdirectory(${CMAKE_SOURCE_DIR}/host/common ${CMAKE_BINARY_DIR}/host/common)

add_executable(whisker-web host/web/page_api.cpp host/web/page_view.cpp host/web/web_host.cpp host/web/embedded_files.cpp
               host/recorder/key_script.cpp
               ${ART_SOURCE})
target_link_libraries(whisker-web PRIVATE whisker_host_common whisker_scenes)
set(WEB_EXPORTS "_whisker_run,_whisker_seek,_whisker_pause,_whisker_paused,_whisker_seeking,_whisker_time,_whisker_visit,_whisker_set_visit,_whisker_time_of_day,_whisker_key,_whisker_dom_key,_whisker_sample_count,_whisker_samples,_whisker_sharp,_whisker_sharp_rows,_malloc,_free")
target_link_options(whisker-web PRIVATE
  # The show's blocking script runs as it is: Asyncify unwinds it at each
  # wait for the page's timers. Single-threaded, so no SharedArrayBuffer
  # and no special headers: any static host and file:// will do.
  -sASYNCIFY -sASYNCIFY_STACK_SIZE=65536 -sASYNCIFY_IMPORTS=[whisker_js_wait]
  -sENVIRONMENT=web -sINVOKE_RUN=0 -sALLOW_MEMORY_GROWTH
  -sEXPORTED_FUNCTIONS=${WEB_EXPORTS} -sEXPORTED_RUNTIME_METHODS=ccall,UTF8ToString)
set_target_properties(whisker-web PROPERTIES OUTPUT_NAME whisker20 SUFFIX .js)

# The page: the shell with the scripts, the style and the wasm inside; and
# the same as a directory for sites with a strict Content-Security-Policy.
set(WEB_SHELL ${CMAKE_SOURCE_DIR}/host/web/shell.html)
# The page's script, in the order its parts run (assemble.mjs).
set(WEB_PAGE_JS)
foreach(part state picture sound controls player keys program)
  list(APPEND WEB_PAGE_JS ${CMAKE_SOURCE_DIR}/host/web/page/${part}.js)
endforeach()
set(WEB_PAGE_CSS ${CMAKE_SOURCE_DIR}/host/web/page.css)
set(WEB_PAGE ${WHISKER_WEB_OUT}/whisker20.html)
set(WEB_DIR ${WHISKER_WEB_OUT}/whisker20)
find_program(NODE node REQUIRED)
add_custom_command(
  OUTPUT ${WEB_PAGE} ${WEB_DIR}/index.html ${WEB_DIR}/whisker20.js ${WEB_DIR}/whisker20.wasm
  COMMAND ${NODE} ${CMAKE_SOURCE_DIR}/host/web/assemble.mjs ${WEB_SHELL} ${WEB_PAGE_CSS}
          $<TARGET_FILE_DIR:whisker-web>/whisker20.js $<TARGET_FILE_DIR:whisker-web>/whisker20.wasm ${WEB_PAGE} ${WEB_DIR}
          ${WEB_PAGE_JS}
  DEPENDS whisker-web ${WEB_SHELL} ${WEB_PAGE_JS} ${WEB_PAGE_CSS} ${CMAKE_SOURCE_DIR}/host/web/assemble.mjs
  COMMENT "Putting whisker20.html and whisker20/ together"
  VERBATIM)
add_custom_target(web-page ALL DEPENDS ${WEB_PAGE})
