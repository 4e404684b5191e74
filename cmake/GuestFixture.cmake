# Builds AArch64 Android-style shared objects from C sources, so tests run
# real guest code through the recompiler.
#
#   add_guest_library(NAME <name> SOURCES <c files...> [FLAGS <extra clang flags...>]
#                     [LINK_FLAGS <extra ld.lld flags...>] [SONAME <name>] [DEPENDS <files...>])
#
# The result is ${CMAKE_CURRENT_BINARY_DIR}/<name>.so; a custom target
# guest_<name> builds it and the variable <name>_PATH holds its path.

find_program(QXV_GUEST_CLANG NAMES clang clang-14 REQUIRED)
find_program(QXV_GUEST_LLD NAMES ld.lld ld.lld-14 REQUIRED)

set(QXV_GUEST_CFLAGS
  --target=aarch64-linux-android21 -fPIC -ffreestanding -nostdlib
  -fno-stack-protector -mno-outline-atomics -O2 -Wall
  -I${CMAKE_SOURCE_DIR}/tests/support/guest -I${CMAKE_SOURCE_DIR})

function(add_guest_library)
  cmake_parse_arguments(G "" "NAME;SONAME" "SOURCES;FLAGS;LINK_FLAGS;DEPENDS" ${ARGN})
  if(NOT G_SONAME)
    set(G_SONAME ${G_NAME}.so)
  endif()
  set(objects)
  foreach(src IN LISTS G_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(base ${src} NAME_WE)
    set(obj ${CMAKE_CURRENT_BINARY_DIR}/guest_${G_NAME}_${base}.o)
    add_custom_command(
      OUTPUT ${obj}
      COMMAND ${QXV_GUEST_CLANG} ${QXV_GUEST_CFLAGS} ${G_FLAGS} -MD -MF ${obj}.d -c ${abs} -o ${obj}
      DEPENDS ${abs}
      DEPFILE ${obj}.d
      COMMENT "Guest C ${G_NAME}/${base}.c"
      VERBATIM)
    list(APPEND objects ${obj})
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${G_NAME}.so)
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${QXV_GUEST_LLD} -shared --hash-style=both -z max-page-size=65536
            -soname ${G_SONAME} ${G_LINK_FLAGS} ${objects} -o ${out}
    DEPENDS ${objects} ${G_DEPENDS}
    COMMENT "Guest link ${G_NAME}.so"
    VERBATIM)
  add_custom_target(guest_${G_NAME} ALL DEPENDS ${out})
  set(${G_NAME}_PATH ${out} PARENT_SCOPE)
endfunction()
