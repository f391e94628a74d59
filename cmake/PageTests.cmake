# The page's own tests (Vitest, in jsdom), run from CTest. The build installs
# ui/node_modules first.
add_test(NAME page_vitest
  COMMAND ${CORVANE_NODE} node_modules/vitest/vitest.mjs run --reporter=dot
  WORKING_DIRECTORY ${CORVANE_UI_DIR})
set_tests_properties(page_vitest PROPERTIES TIMEOUT 120)
if(CORVANE_NODE_BIN)
  set_tests_properties(page_vitest PROPERTIES ENVIRONMENT "PATH=${CORVANE_NODE_BIN}:$ENV{PATH}")
endif()
