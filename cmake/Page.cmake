# The page (ui/) is built with Vite and embedded into the binary as an asset table,
# together with the default window icon. `npm ci` runs when the lock file changes, the
# Vite build when a page source changes, and the table is regenerated after either.
include(${CMAKE_CURRENT_LIST_DIR}/Node.cmake)

set(CORVANE_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
set(CORVANE_PAGE_DIR ${CMAKE_BINARY_DIR}/page)
set(CORVANE_PAGE_CPP ${CMAKE_BINARY_DIR}/generated/page_assets.cpp)
set(CORVANE_NPM_STAMP ${CMAKE_BINARY_DIR}/npm-ci.stamp)

file(GLOB_RECURSE CORVANE_PAGE_INPUTS CONFIGURE_DEPENDS
  ${CORVANE_UI_DIR}/src/*.svelte ${CORVANE_UI_DIR}/src/*.js ${CORVANE_UI_DIR}/src/*.css
  ${CORVANE_UI_DIR}/public/*)
list(FILTER CORVANE_PAGE_INPUTS EXCLUDE REGEX "\\.test\\.js$")
list(APPEND CORVANE_PAGE_INPUTS ${CORVANE_UI_DIR}/index.html ${CORVANE_UI_DIR}/vite.config.js
  ${CORVANE_UI_DIR}/svelte.config.js)

add_custom_command(OUTPUT ${CORVANE_NPM_STAMP}
  COMMAND ${CMAKE_COMMAND} -DNPM=${CORVANE_NPM} -DNODE=${CORVANE_NODE} -DNPM_CLI=${CORVANE_NPM_CLI}
          -DNODE_BIN=${CORVANE_NODE_BIN} -DUI_DIR=${CORVANE_UI_DIR} -DSTAMP=${CORVANE_NPM_STAMP}
          -P ${CMAKE_SOURCE_DIR}/cmake/NpmCi.cmake
  DEPENDS ${CORVANE_UI_DIR}/package.json ${CORVANE_UI_DIR}/package-lock.json ${CMAKE_SOURCE_DIR}/cmake/NpmCi.cmake
          ${CMAKE_SOURCE_DIR}/cmake/Node.cmake
  COMMENT "Installing the page's npm packages"
  VERBATIM)

add_custom_command(OUTPUT ${CORVANE_PAGE_DIR}/index.html
  COMMAND ${CORVANE_NODE_ENV} ${CORVANE_NODE} node_modules/vite/bin/vite.js build --logLevel warn
          --outDir ${CORVANE_PAGE_DIR} --emptyOutDir
  WORKING_DIRECTORY ${CORVANE_UI_DIR}
  DEPENDS ${CORVANE_NPM_STAMP} ${CORVANE_PAGE_INPUTS}
  COMMENT "Building the page with Vite"
  VERBATIM)

add_custom_command(OUTPUT ${CORVANE_PAGE_CPP}
  COMMAND ${CMAKE_COMMAND} -DPAGE_DIR=${CORVANE_PAGE_DIR} -DICON=${CMAKE_SOURCE_DIR}/icons/32x32.png
          -DOUT=${CORVANE_PAGE_CPP} -P ${CMAKE_SOURCE_DIR}/cmake/EmbedAssets.cmake
  DEPENDS ${CORVANE_PAGE_DIR}/index.html ${CMAKE_SOURCE_DIR}/icons/32x32.png
          ${CMAKE_SOURCE_DIR}/cmake/EmbedAssets.cmake
  COMMENT "Embedding the page and the window icon"
  VERBATIM)

set(CORVANE_PAGE_SOURCES ${CORVANE_PAGE_CPP})
add_custom_target(corvane_page DEPENDS ${CORVANE_PAGE_CPP})
