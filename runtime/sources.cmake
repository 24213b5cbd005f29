# The runtime's units below the entry layer, one list for the runtime and the
# fuzz build: every folder but entry/, whose units make the executable itself
# (the layer check reads which folder is which layer).
file(GLOB SATCHEL_RT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*/*.cpp)
list(FILTER SATCHEL_RT_SOURCES EXCLUDE REGEX "/runtime/entry/")
file(GLOB SATCHEL_RT_ENTRY_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/entry/*.cpp)
