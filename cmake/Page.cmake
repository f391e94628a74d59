# The page (ui/) is built with Vite and embedded into the binary as an asset table.
# Filled in by the shell layer; until then there is no page.
set(CORVANE_PAGE_SOURCES "")
add_custom_target(corvane_page)
